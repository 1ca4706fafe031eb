// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "support/app_window.h"
#include "support/lookup.h"
#include "support/settings_text.h"
#include "support/test_util.h"
#include "support/work_dir.h"

#include <QAccessible>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <QDir>
#include <QScopeGuard>
#include <QTimer>

#include <filesystem>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

struct stat status_of(const QString &path)
{
    struct stat status = {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        qFatal("cannot stat %s", qPrintable(path));
    return status;
}

// Takes from this thread the root powers that pass every file-mode check and let root change the
// mode of any file, until the object ends; false when the thread has none to take.
class WithoutRootPowers
{
public:
    WithoutRootPowers()
    {
        if (::syscall(SYS_capget, &header_, saved_) != 0)
            return;
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        const auto powers =
            (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);
        if ((reduced[0].effective & powers) != powers)
            return;
        reduced[0].effective &= ~powers;
        taken_ = ::syscall(SYS_capset, &header_, reduced) == 0;
    }
    ~WithoutRootPowers()
    {
        if (taken_)
            ::syscall(SYS_capset, &header_, saved_);
    }
    WithoutRootPowers(const WithoutRootPowers &) = delete;
    WithoutRootPowers &operator=(const WithoutRootPowers &) = delete;
    bool taken() const { return taken_; }

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2] = {};
    bool taken_ = false;
};

} // namespace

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
    void window_shows_the_method_a_search_used_data();
    void window_shows_the_method_a_search_used();
    void method_chosen_by_assistive_technology_runs_data();
    void method_chosen_by_assistive_technology_runs();
    void method_chosen_while_a_search_starts();
    void entry_shows_what_is_sent_data();
    void entry_shows_what_is_sent();
    void startup_leaves_a_saved_file_alone_data();
    void startup_leaves_a_saved_file_alone();
    void switch_while_another_window_saves_is_refused();
    void file_in_a_folder_without_room_is_left_alone();
    void quoted_text_stays_short();
    void quoted_line_separators_stay_short();
    void rewrite_is_owner_only_whatever_the_umask_data();
    void rewrite_is_owner_only_whatever_the_umask();
    void folder_name_that_is_not_utf8();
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
    QVERIFY(owner_only(dir.conf_path()));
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
    QTest::addColumn<QString>("checked");
    // The settings read before stay in force, and their method is shown.
    QTest::addRow("file deleted") << QByteArray()
                                  << "Problem reading config file:\nConfig file not exists: "
                                     "files/conf.ini"
                                  << true << "radioToken";
    // No search runs on these settings: the click stands.
    QTest::addRow("unparsable")
        << QByteArray("[token]\nid = abc\nuse = True\nthis is not a setting\n")
        << "Problem reading config file:\nline 4: expected \"key = value\" or \"[section]\"" << true
        << "radioFree";
    QTest::addRow("no token section")
        << QByteArray("[other]\nuse = True\n")
        << "Problem updating Token:\nno section \"token\" in the settings" << false << "radioFree";
}

// The file changes by hand after start-up; choosing "Free" then reports and leaves it alone.
void TestSettings::switching_fails_without_rewriting()
{
    QFETCH(QByteArray, conf);
    QFETCH(QString, message);
    QFETCH(bool, edit_enabled);
    QFETCH(QString, checked);
    WorkDir dir(token_conf);
    AppWindow app;
    if (conf.isEmpty())
        QVERIFY(QFile::remove(dir.conf_path()));
    else
        dir.write_conf(conf);

    app.find<QRadioButton>("radioFree")->click();
    QCOMPARE(app.msg(), message);
    QCOMPARE(app.msg_colour(), QColor("red"));
    QVERIFY(app.find<QRadioButton>(qPrintable(checked))->isChecked());
    QCOMPARE(app.find<QPushButton>("methodButton")->isEnabled(), edit_enabled);
    QCOMPARE(dir.conf(), conf);
}

void TestSettings::window_shows_the_method_a_search_used_data()
{
    QTest::addColumn<QByteArray>("conf");    // at start
    QTest::addColumn<QByteArray>("changed"); // written by another window or by hand
    QTest::addRow("Free shown, the file says Token") << free_conf << token_conf;
    QTest::addRow("Token shown, the file says Free") << token_conf << free_conf;
    // Written by hand, as the program would not write it: a search leaves those bytes alone.
    QTest::addRow("Token shown, the file says Free by hand")
        << token_conf << QByteArray("[token]\nid=abc\nuse=False\n");
    QTest::addRow("Free shown, the file says Token by hand")
        << free_conf << QByteArray("[token]\nid=abc\nuse=True\n");
}

// The settings file switched behind the window: a search uses the method the file holds, and the
// window shows it then, with Edit Token to match, without writing the file for it.
void TestSettings::window_shows_the_method_a_search_used()
{
    QFETCH(QByteArray, conf);
    QFETCH(QByteArray, changed);
    Lookup lookup(conf);
    lookup.dir.write_conf(changed);
    lookup.server.answer_others({200, R"({"ip": "8.8.8.8"})"});
    lookup.search("8.8.8.8");
    QCOMPARE(lookup.app.msg(), "Request ok.");
    QCOMPARE(lookup.server.requests().size(), std::size_t(1));
    const bool token = changed.contains("use=True") || changed == token_conf;
    const std::string query = lookup.server.requests().front().query;
    QVERIFY2((query.find("token=abc") != std::string::npos) == token, query.c_str());
    QCOMPARE(lookup.app.find<QRadioButton>("radioToken")->isChecked(), token);
    QCOMPARE(lookup.app.find<QRadioButton>("radioFree")->isChecked(), !token);
    QCOMPARE(lookup.app.find<QPushButton>("methodButton")->isEnabled(), token);
    QCOMPARE(lookup.dir.conf(), changed);
}

void TestSettings::method_chosen_by_assistive_technology_runs_data()
{
    QTest::addColumn<QByteArray>("conf");
    QTest::addColumn<QString>("radio");
    QTest::addRow("Free") << token_conf << "radioFree";
    QTest::addRow("Token") << free_conf << "radioToken";
}

// A screen reader's toggle of a radio button (its one action) runs the method as a click does:
// the file is written and Edit Token follows.
void TestSettings::method_chosen_by_assistive_technology_runs()
{
    QFETCH(QByteArray, conf);
    QFETCH(QString, radio);
    const QString action = QAccessibleActionInterface::toggleAction();
    WorkDir dir(conf);
    AppWindow app;
    auto *button = app.find<QRadioButton>(qPrintable(radio));
    QAccessibleActionInterface *actions =
        QAccessible::queryAccessibleInterface(button)->actionInterface();
    QVERIFY(actions && actions->actionNames().contains(action));
    actions->doAction(action);
    QTRY_VERIFY(button->isChecked());
    const bool token = radio == "radioToken";
    QTRY_COMPARE(dir.conf(), token ? token_conf : free_conf);
    QCOMPARE(app.find<QPushButton>("methodButton")->isEnabled(), token);
}

// A screen reader's toggle that the event loop delivers while a search starts (the input hold
// paints the window before the wait, and an AT-SPI call is no input event): the window must not
// show a method the request was not sent with.
void TestSettings::method_chosen_while_a_search_starts()
{
    Lookup lookup(token_conf);
    lookup.server.answer_others({200, R"({"ip": "8.8.8.8"})"});
    auto *free = lookup.app.find<QRadioButton>("radioFree");
    QTimer::singleShot(0, free, [free] {
        QAccessible::queryAccessibleInterface(free)->actionInterface()->doAction(
            QAccessibleActionInterface::toggleAction());
    });
    lookup.search("8.8.8.8");
    QCOMPARE(lookup.app.msg(), "Request ok.");
    QCOMPARE(lookup.server.requests().size(), std::size_t(1));
    const bool sent_token =
        lookup.server.requests().front().query.find("token=") != std::string::npos;
    QCOMPARE(lookup.app.find<QRadioButton>("radioToken")->isChecked(), sent_token);
}

void TestSettings::entry_shows_what_is_sent_data()
{
    QTest::addColumn<QString>("pasted");
    QTest::addRow("plain") << QString::fromUtf8("2001:4860:4860::8888");
    QTest::addRow("left-to-right mark first") << QString::fromUtf8("\u200e2001:4860:4860::8888");
    QTest::addRow("right-to-left mark first") << QString::fromUtf8("\u200f2001:4860:4860::8888");
    QTest::addRow("Arabic letter mark first") << QString::fromUtf8("\u061c2001:4860:4860::8888");
    QTest::addRow("lone right-to-left isolate") << QString::fromUtf8("\u20672001:4860:4860::8888");
    QTest::addRow("right-to-left mark first, IPv4") << QString::fromUtf8("\u200f8.8.8.8");
    QTest::addRow("right-to-left mark, letters") << QString::fromUtf8("\u200f2606:4700::6810:85e5");
}

// What the address entry shows is what a lookup sends: a mark trimmed at the start must not have
// shown the address in another order. Compared as drawn: the entry with the pasted text against
// the entry with the address the request carried, each cut to its dark (text) pixels.
void TestSettings::entry_shows_what_is_sent()
{
    QFETCH(QString, pasted);
    Lookup lookup(free_conf);
    lookup.server.answer_others({200, R"({"ip": "x"})"});
    auto *entry = lookup.app.find<QLineEdit>("ip");
    entry->clearFocus();
    const auto drawn = [entry](const QString &text) {
        entry->setText(text);
        const QImage image = entry->grab().toImage();
        QRect box;
        for (int y = 3; y < image.height() - 3; ++y)
            for (int x = 3; x < image.width() - 3; ++x)
                if (qGray(image.pixel(x, y)) < 128)
                    box |= QRect(x, y, 1, 1);
        return image.copy(box);
    };
    const QImage shown = drawn(pasted);
    entry->setText(pasted);
    lookup.app.find<QPushButton>("btnSearch")->click();
    if (lookup.server.requests().empty())
        return;                                                     // refused: nothing sent
    const std::string path = lookup.server.requests().front().path; // "/ADDRESS/json"
    const QString sent = QString::fromStdString(path.substr(1, path.size() - 6));
    QVERIFY2(drawn(sent) == shown, qPrintable("sent " + sent + ", shown otherwise"));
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

void TestSettings::startup_leaves_a_saved_file_alone_data()
{
    QTest::addColumn<QByteArray>("conf");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("rewritten");
    QTest::addRow("same bytes, owner-only") << token_conf << 0600 << false;
    QTest::addRow("other spacing") << QByteArray("[token]\nid=abc\nuse=True\n") << 0600 << true;
    QTest::addRow("CRLF line ends")
        << QByteArray("[token]\r\nid = abc\r\nuse = True\r\n") << 0600 << true;
    QTest::addRow("readable by others") << token_conf << 0644 << true;
    QTest::addRow("readable by the group") << token_conf << 0640 << true;
    QTest::addRow("executable by its owner") << token_conf << 0700 << true;
    // Narrower than 0600: the owner's choice, which stays, and no message.
    QTest::addRow("read-only") << token_conf << 0400 << false;
}

// Start-up writes the file only where that changes it: its bytes or a mode wider than 0600. The
// program runs without the root powers that would let it write a read-only file.
void TestSettings::startup_leaves_a_saved_file_alone()
{
    QFETCH(QByteArray, conf);
    QFETCH(int, mode);
    QFETCH(bool, rewritten);
    WorkDir dir(conf);
    const QByteArray path = QFile::encodeName(dir.conf_path());
    QCOMPARE(::chmod(path.constData(), mode_t(mode)), 0);
    const timeval long_ago[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
    QCOMPARE(::utimes(path.constData(), long_ago), 0);
    const struct stat before = status_of(dir.conf_path());

    const WithoutRootPowers ordinary;
    AppWindow app;
    QCOMPARE(app.msg(), QString());
    QVERIFY(app.find<QRadioButton>("radioToken")->isChecked());
    const struct stat after = status_of(dir.conf_path());
    QCOMPARE(dir.conf(), token_conf);
    QCOMPARE(after.st_mode & 07777, mode_t(rewritten ? 0600 : mode));
    QCOMPARE(after.st_ino != before.st_ino || after.st_mtime != before.st_mtime, rewritten);
}

// Another window holds the file while the method is switched: after a short wait the message
// line says so, and nothing is written.
void TestSettings::switch_while_another_window_saves_is_refused()
{
    WorkDir dir(token_conf);
    AppWindow app;
    const int other = ::open(QFile::encodeName(dir.conf_path()).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(other >= 0);
    const auto release = qScopeGuard([other] { ::close(other); });
    QCOMPARE(::flock(other, LOCK_EX), 0);
    app.find<QRadioButton>("radioFree")->click();
    QCOMPARE(app.msg(), "Problem updating Token:\nanother window or program is changing the file, "
                        "so it is left as it is");
    QCOMPARE(app.msg_colour(), QColor("red"));
    QCOMPARE(dir.conf(), token_conf);
}

// Another user's file, writable by everyone, in a folder that takes no new file: the file cannot
// be replaced in one step, so it is left as it is, with its mode.
void TestSettings::file_in_a_folder_without_room_is_left_alone()
{
    if (::geteuid() != 0)
        QSKIP("needs root, to hand the file to another user");
    WorkDir dir(token_conf);
    AppWindow app;
    const QByteArray files = QFile::encodeName(QDir(dir.path()).filePath("files"));
    const QByteArray path = QFile::encodeName(dir.conf_path());
    constexpr uid_t other = 65534;
    QCOMPARE(::chown(path.constData(), other, other), 0);
    QCOMPARE(::chmod(path.constData(), 0666), 0);
    QCOMPARE(::chown(files.constData(), other, other), 0);
    QCOMPARE(::chmod(files.constData(), 0555), 0);
    const auto reopen = qScopeGuard([&] { ::chmod(files.constData(), 0755); });
    {
        WithoutRootPowers ordinary;
        if (!ordinary.taken())
            QSKIP("cannot give up the root powers over files");
        app.find<QRadioButton>("radioFree")->click();
    }
    QCOMPARE(app.msg(), "Problem updating Token:\nno new file can be made in the folder \"files\", "
                        "so the settings file is left as it is: Permission denied");
    QCOMPARE(app.msg_colour(), QColor("red"));
    QCOMPARE(dir.conf(), token_conf);
    QCOMPARE(status_of(dir.conf_path()).st_mode & 07777, mode_t(0666));
}

// A message that quotes the file is cut, however long the quoted text: the window keeps its size.
void TestSettings::quoted_text_stays_short()
{
    const QByteArray key(100'000, 'k');
    WorkDir dir("[token]\nuse = False\n" + key + " = 1\n" + key + " = 2\n");
    AppWindow app;
    QVERIFY(app.msg().startsWith("Problem reading config file:\nline 4: key \"kkk"));
    QVERIFY2(app.msg().size() < 200, qPrintable(app.msg().left(300)));
    const int height = app.window()->sizeHint().height();

    dir.write_conf("[token]\nuse = False\nk = 1\nk = 2\n");
    AppWindow short_key;
    QVERIFY(short_key.msg().startsWith("Problem reading config file:\nline 4:"));
    // At most a line or two more for the longer key.
    QVERIFY2(height <= short_key.window()->sizeHint().height() +
                           2 * short_key.window()->fontMetrics().lineSpacing(),
             qPrintable(QString::number(height)));
}

// A working folder whose name is not UTF-8 (ISO-8859-1 "caf\xe9"): the file is read, replaced
// and narrowed to 0600 there.
void TestSettings::folder_name_that_is_not_utf8()
{
    QByteArray top = QFile::encodeName(QDir::tempPath()) + "/caf\xe9-XXXXXX";
    QVERIFY(::mkdtemp(top.data()));
    const auto remove = qScopeGuard([&] { std::filesystem::remove_all(top.toStdString()); });
    QCOMPARE(::mkdir((top + "/files").constData(), 0755), 0);
    {
        const int fd = ::open((top + "/files/conf.ini").constData(), O_WRONLY | O_CREAT, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, token_conf.constData(), std::size_t(token_conf.size())),
                 ssize_t(token_conf.size()));
        ::close(fd);
    }
    const QString previous = QDir::currentPath();
    QCOMPARE(::chdir(top.constData()), 0);
    const auto back = qScopeGuard([&] { QDir::setCurrent(previous); });

    AppWindow app;
    QCOMPARE(app.msg(), QString());
    QVERIFY(app.find<QRadioButton>("radioToken")->isChecked());
    app.find<QRadioButton>("radioFree")->click();
    QCOMPARE(app.msg(), QString());
    QFile written(QStringLiteral("files/conf.ini"));
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), "[token]\nid = abc\nuse = False\n");
    QCOMPARE(status_of(QStringLiteral("files/conf.ini")).st_mode & 07777, mode_t(0600));
}

// Line separators (U+2028) in a quoted name would break the message line as a line break does:
// they show escaped, and the quote's cut (at 40 bytes) keeps six escapes whole, so the message
// is the one a file that spells those six out ("\u2028") gets.
void TestSettings::quoted_line_separators_stay_short()
{
    const QByteArray separators = QByteArray("\xe2\x80\xa8").repeated(13);
    const QByteArray spelled = QByteArray("\\u2028").repeated(6) + separators;
    const auto conf = [](const QByteArray &name) {
        return "[token]\nuse = False\n[" + name + "]\nk" + name + " = 1\nk" + name + " = 2\n";
    };
    WorkDir dir(conf(separators));
    AppWindow app;
    QVERIFY(app.msg().startsWith("Problem reading config file:\nline 5: key \"k\\u2028"));
    QVERIFY(!app.msg().contains(QChar(0x2028)));
    const int height = app.window()->sizeHint().height();

    dir.write_conf(conf(spelled));
    AppWindow spelled_out;
    QCOMPARE(spelled_out.msg(), app.msg());
    QCOMPARE(spelled_out.window()->sizeHint().height(), height);
}

void TestSettings::rewrite_is_owner_only_whatever_the_umask_data()
{
    QTest::addColumn<int>("mask");
    QTest::addRow("0277: the owner may not write") << 0277;
    QTest::addRow("0477: the owner may not read") << 0477;
}

// The rewritten file is mode 0600 whatever the umask: readable and writable by its owner.
void TestSettings::rewrite_is_owner_only_whatever_the_umask()
{
    QFETCH(int, mask);
    WorkDir dir(token_conf);
    const mode_t previous = ::umask(mode_t(mask));
    const auto restore = qScopeGuard([&] { ::umask(previous); });
    AppWindow app;
    app.find<QRadioButton>("radioFree")->click();
    QCOMPARE(app.msg(), QString());
    QCOMPARE(dir.conf(), "[token]\nid = abc\nuse = False\n");
    QCOMPARE(status_of(dir.conf_path()).st_mode & 07777, mode_t(0600));
}

QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
