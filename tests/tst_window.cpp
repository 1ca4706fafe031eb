#include "support/app_window.h"
#include "support/work_dir.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>

class TestWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startup_selects_stored_method_data();
    void startup_selects_stored_method();
    void startup_without_settings_file();
    void window_layout_and_initial_state();
    void escape_closes_from_the_address_entry();
    void return_starts_nothing();
    void scroll_bar_follows_result_pane();
    void long_message_shows_whole();
};

void TestWindow::startup_selects_stored_method_data()
{
    QTest::addColumn<QByteArray>("use");
    QTest::addColumn<bool>("token_mode");
    QTest::addRow("True") << QByteArray("True") << true;
    QTest::addRow("lower-case true") << QByteArray("true") << false;
    QTest::addRow("yes") << QByteArray("yes") << false;
    QTest::addRow("empty") << QByteArray("") << false;
    QTest::addRow("False") << QByteArray("False") << false;
}

void TestWindow::startup_selects_stored_method()
{
    QFETCH(QByteArray, use);
    QFETCH(bool, token_mode);
    WorkDir dir("[token]\nid = abc\nuse = " + use + "\n");
    AppWindow app;

    QCOMPARE(app.find<QRadioButton>("radioToken")->isChecked(), token_mode);
    QCOMPARE(app.find<QRadioButton>("radioFree")->isChecked(), !token_mode);
    QCOMPARE(app.find<QPushButton>("methodButton")->isEnabled(), token_mode);
    QCOMPARE(app.msg(), QString());
    const QByteArray written = token_mode ? "True" : "False";
    QCOMPARE(dir.conf(), "[token]\nid = abc\nuse = " + written + "\n");
}

void TestWindow::startup_without_settings_file()
{
    WorkDir dir;
    QFile::remove(dir.conf_path());
    AppWindow app;

    QVERIFY(app.window()->isVisible());
    QCOMPARE(app.msg(), "Problem reading config file:\nConfig file not exists: files/conf.ini");
    QCOMPARE(app.msg_colour(), QColor("red"));
    QVERIFY(app.find<QRadioButton>("radioFree")->isChecked());
    QVERIFY(!app.find<QPushButton>("methodButton")->isEnabled());
    QVERIFY(!QFile::exists(dir.conf_path()));
}

void TestWindow::window_layout_and_initial_state()
{
    WorkDir dir;
    AppWindow app;
    QVERIFY(QTest::qWaitForWindowExposed(app.window()));

    QCOMPARE(app.window()->windowTitle(), "Vardelle v-1.0");
    QVERIFY(!QApplication::windowIcon().isNull());
    QCOMPARE(app.window()->minimumSize(), app.window()->maximumSize());
    // Screen readers see an application window named by its title.
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(app.window());
    QCOMPARE(accessible->role(), QAccessible::Window);
    QCOMPARE(accessible->text(QAccessible::Name), "Vardelle v-1.0");
    for (const char *name : {"btnCopy", "btnClear", "btnPDF"})
        QVERIFY2(!app.find<QPushButton>(name)->isEnabled(), name);
    QCOMPARE(app.find<QLabel>("heading")->textFormat(), Qt::PlainText);
    QCOMPARE(app.find<QLabel>("msg")->textFormat(), Qt::PlainText);
    QVERIFY(app.find<QPlainTextEdit>("result")->isReadOnly());
    QVERIFY(QTest::qWaitForWindowActive(app.window()));
    QCOMPARE(QApplication::focusWidget(), app.find<QLineEdit>("ip"));
}

void TestWindow::escape_closes_from_the_address_entry()
{
    WorkDir dir;
    AppWindow app;
    QVERIFY(QTest::qWaitForWindowActive(app.window()));
    auto *ip = app.find<QLineEdit>("ip");
    QTest::keyClicks(ip, "8.8.");
    QTest::keyClick(ip, Qt::Key_Escape);
    QTRY_VERIFY(!app.open());
}

void TestWindow::return_starts_nothing()
{
    WorkDir dir;
    AppWindow app;
    auto *ip = app.find<QLineEdit>("ip");
    QTest::keyClicks(ip, "10.0.0.1");
    QTest::keyClick(ip, Qt::Key_Return);
    QCOMPARE(ip->text(), "10.0.0.1");
    QCOMPARE(app.msg(), QString());
}

void TestWindow::scroll_bar_follows_result_pane()
{
    WorkDir dir;
    AppWindow app;
    auto *pane = app.find<QPlainTextEdit>("result");
    auto *scroll = app.find<QScrollBar>("scroll");
    pane->setPlainText(QString(500, QLatin1Char('x')));
    QTRY_VERIFY(scroll->maximum() > 0);
    QCOMPARE(scroll->maximum(), pane->horizontalScrollBar()->maximum());

    scroll->setValue(40);
    QCOMPARE(pane->horizontalScrollBar()->value(), 40);
    pane->horizontalScrollBar()->setValue(scroll->maximum());
    QCOMPARE(scroll->value(), scroll->maximum());
}

// A word wider than the 300-pixel line (a refused paste, a URL) breaks inside; nothing is cut off.
void TestWindow::long_message_shows_whole()
{
    WorkDir dir;
    AppWindow app;
    auto *msg = app.find<QLabel>("msg");
    const int line = msg->fontMetrics().height();
    QCOMPARE(msg->height(), line);

    QTest::keyClicks(app.find<QLineEdit>("ip"), QString(80, QLatin1Char('x')));
    app.find<QPushButton>("btnSearch")->click();
    QVERIFY(app.msg().startsWith("Error searching the IP:\nNot an IPv4 or IPv6 address: xxx"));
    QTRY_VERIFY(msg->height() >= 3 * line);
    QCOMPARE(msg->width(), 300);
    QCOMPARE(msg->height(), msg->sizeHint().height());
}

QTEST_MAIN(TestWindow)
#include "tst_window.moc"
