#include "support/app_window.h"
#include "support/test_util.h"
#include "support/work_dir.h"

#include <QPushButton>
#include <QRadioButton>

#include <filesystem>

namespace {
const QByteArray token_conf = "[token]\nid = abc\nuse = True\n";
}

class TestSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void switching_method_rewrites_the_file();
    void rewrite_keeps_everything_else();
    void switching_tolerates_a_missing_id();
    void switching_fails_without_rewriting_data();
    void switching_fails_without_rewriting();
    void switching_empties_an_earlier_failure();
};

void TestSettings::switching_method_rewrites_the_file()
{
    WorkDir dir(token_conf);
    AppWindow app;
    auto *edit = app.find<QPushButton>("methodButton");
    QVERIFY(edit->isEnabled());

    app.find<QRadioButton>("radioFree")->click();
    QVERIFY(!edit->isEnabled());
    QCOMPARE(dir.conf(), "[token]\nid = abc\nuse = False\n");

    app.find<QRadioButton>("radioToken")->click();
    QVERIFY(edit->isEnabled());
    QCOMPARE(dir.conf(), token_conf);
    QCOMPARE(app.msg(), QString());
    namespace fs = std::filesystem;
    QCOMPARE(fs::status(dir.conf_path().toStdString()).permissions(),
             fs::perms::owner_read | fs::perms::owner_write);
}

void TestSettings::rewrite_keeps_everything_else()
{
    const QByteArray conf = "# my settings\n[window]\nx = 1\n\n[token]\n; the key\nid = spaced\n"
                            "use = True\nextra = yes\n";
    WorkDir dir(conf);
    AppWindow app;
    app.find<QRadioButton>("radioFree")->click();
    QByteArray expected = conf;
    expected.replace("use = True", "use = False");
    QCOMPARE(dir.conf(), expected);
}

void TestSettings::switching_tolerates_a_missing_id()
{
    WorkDir dir("[token]\nuse = True\n");
    AppWindow app;
    QVERIFY(app.find<QPushButton>("methodButton")->isEnabled());
    app.find<QRadioButton>("radioFree")->click();
    QCOMPARE(app.msg(), QString());
    QCOMPARE(dir.conf(), "[token]\nuse = False\n");
}

void TestSettings::switching_fails_without_rewriting_data()
{
    QTest::addColumn<QByteArray>("conf");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("edit_enabled");
    QTest::addRow("file deleted") << QByteArray()
                                  << "Problem reading config file:\nConfig file not exists: "
                                     "files/conf.ini"
                                  << true;
    QTest::addRow("unparsable")
        << QByteArray("[token]\nid = abc\nuse = True\nthis is not a setting\n")
        << "Problem reading config file:\nline 4: expected \"key = value\" or \"[section]\""
        << true;
    QTest::addRow("no token section")
        << QByteArray("[other]\nuse = True\n")
        << "Problem updating Token:\nno section \"token\" in the settings" << false;
}

// The file changes by hand after start-up; choosing "Free" then reports and leaves it alone.
void TestSettings::switching_fails_without_rewriting()
{
    QFETCH(QByteArray, conf);
    QFETCH(QString, message);
    QFETCH(bool, edit_enabled);
    WorkDir dir(token_conf);
    AppWindow app;
    if (conf.isEmpty())
        QVERIFY(QFile::remove(dir.conf_path()));
    else
        dir.write_conf(conf);

    auto *free = app.find<QRadioButton>("radioFree");
    free->click();
    QCOMPARE(app.msg(), message);
    QCOMPARE(app.msg_colour(), QColor("red"));
    QVERIFY(free->isChecked());
    QCOMPARE(app.find<QPushButton>("methodButton")->isEnabled(), edit_enabled);
    QCOMPARE(dir.conf(), conf);
}

void TestSettings::switching_empties_an_earlier_failure()
{
    WorkDir dir;
    AppWindow app;
    app.find<QPushButton>("btnSearch")->click();
    QCOMPARE(app.msg_colour(), QColor("red"));
    app.find<QRadioButton>("radioToken")->click();
    QCOMPARE(app.msg(), QString());
}

QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
