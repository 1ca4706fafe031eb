// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "app_setup.h"
#include "support/app_window.h"
#include "support/child_process.h"
#include "support/settings_text.h"
#include "support/test_util.h"
#include "support/work_dir.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <new>

namespace {

namespace fs = std::filesystem;

const QString read_problem = "Problem reading config file:\n";
const QString update_problem = "Problem updating Token:\n";
const QString missing = "Config file not exists: files/conf.ini";

enum class Fault {
    Missing,
    Directory,
    Fifo,
    DanglingLink,
    Unreadable,
    Unparsable,
    TooLarge,
    NeverEnds,
    ReadOnlyFile,
    ReadOnlyFolder,
    ReadOnlyFolderAndFile,
    Link,
    PartWrite,
};

enum class Action { Switch, Update };

// Every entry under the working directory, as type, mode and content (a digest when long), so a
// comparison shows any rewrite, stray temporary file or changed link.
std::map<std::string, std::string> snapshot(const WorkDir &dir)
{
    std::map<std::string, std::string> entries;
    const fs::path root = fs::canonical(dir.path().toStdString());
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(root)) {
        const fs::file_status status = entry.symlink_status();
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", unsigned(status.permissions()) & 07777u);
        std::string text = mode;
        switch (status.type()) {
        case fs::file_type::regular: {
            QFile file(QString::fromStdString(entry.path().string()));
            const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : "(unread)";
            text += bytes.size() < 200
                        ? " file " + bytes.toStdString()
                        : " file sha1 " + QCryptographicHash::hash(bytes, QCryptographicHash::Sha1)
                                              .toHex()
                                              .toStdString();
            break;
        }
        case fs::file_type::directory:
            text += " folder";
            break;
        case fs::file_type::fifo:
            text += " fifo";
            break;
        case fs::file_type::symlink:
            text += " link to " + fs::read_symlink(entry.path()).string();
            break;
        default:
            text += " other";
            break;
        }
        entries[entry.path().lexically_relative(root).string()] = text;
    }
    return entries;
}

// The snapshot as lines, so a comparison shows the entry that differs.
QStringList lines(const std::map<std::string, std::string> &entries)
{
    QStringList out;
    for (const auto &[path, text] : entries)
        out << QString::fromStdString(path + ": " + text);
    return out;
}

// A folder an ordinary user can enter, for the working directories of a root test; empty when
// the test does not run as root.
QString reachable_parent;

void write_bytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

void set_mode(const QString &path, fs::perms mode)
{
    fs::permissions(path.toStdString(), mode);
}

constexpr fs::perms rw = fs::perms::owner_read | fs::perms::owner_write;
// A mode that no write of ours leaves behind, so a rewrite shows even when the content stays.
constexpr fs::perms unwritten = rw | fs::perms::group_read;
constexpr fs::perms read_only = fs::perms::owner_read;
constexpr fs::perms folder = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec;
constexpr fs::perms read_only_folder = folder & ~fs::perms::owner_write;

// Puts the fault in place of, or onto, files/conf.ini.
void apply(const WorkDir &dir, Fault fault)
{
    const QString conf = dir.conf_path();
    const QString files = QFileInfo(conf).path();
    switch (fault) {
    case Fault::Missing:
        QVERIFY(QFile::remove(conf));
        break;
    case Fault::Directory:
        QVERIFY(QFile::remove(conf));
        QVERIFY(QDir().mkdir(conf));
        break;
    case Fault::Fifo:
        QVERIFY(QFile::remove(conf));
        QCOMPARE(::mkfifo(QFile::encodeName(conf).constData(), 0600), 0);
        break;
    case Fault::DanglingLink:
        QVERIFY(QFile::remove(conf));
        fs::create_symlink("../gone/conf.ini", conf.toStdString());
        break;
    case Fault::Unreadable:
        set_mode(conf, fs::perms::none);
        break;
    case Fault::Unparsable:
        write_bytes(conf, "[token]\nthis is not a setting\nid = abc\nuse = True\n");
        set_mode(conf, unwritten);
        break;
    case Fault::TooLarge:
        write_bytes(conf, token_conf + "# " + QByteArray(1 << 20, 'x') + "\n");
        set_mode(conf, unwritten);
        break;
    case Fault::NeverEnds:
        // Reports size 0 and reads on for far more than any settings file holds.
        QVERIFY(QFile::remove(conf));
        fs::create_symlink("/proc/self/pagemap", conf.toStdString());
        break;
    case Fault::ReadOnlyFile:
        set_mode(conf, read_only);
        break;
    case Fault::ReadOnlyFolder:
        set_mode(conf, unwritten);
        set_mode(files, read_only_folder);
        break;
    case Fault::ReadOnlyFolderAndFile:
        set_mode(conf, read_only);
        set_mode(files, read_only_folder);
        break;
    case Fault::Link: {
        // Set up before start-up: the link points into another folder of the working directory.
        QVERIFY(QDir(dir.path()).mkdir("elsewhere"));
        QVERIFY(QFile::rename(conf, dir.path() + "/elsewhere/settings.ini"));
        fs::create_symlink("../elsewhere/settings.ini", conf.toStdString());
        break;
    }
    case Fault::PartWrite:
        set_mode(conf, unwritten);
        break;
    }
}

// The argument with which this program starts a window under a tight address-space limit.
const QString little_memory = QStringLiteral("--start-with-little-memory");

// The address space this process takes now, in bytes (VmSize).
rlim_t address_space_in_use()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmSize:"))
            return rlim_t(line.mid(7).trimmed().split(' ').first().toULongLong()) * 1024;
    }
    return 0;
}

// Leaves the working directory removable by whoever runs the test.
void restore_modes(const WorkDir &dir)
{
    std::error_code ignored;
    fs::permissions(QFileInfo(dir.conf_path()).path().toStdString(), folder, ignored);
}

} // namespace

Q_DECLARE_METATYPE(Fault)
Q_DECLARE_METATYPE(Action)

class TestFileFaults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void refused_for_the_whole_session_data();
    void refused_for_the_whole_session();
    void writes_keep_the_file_whole_data();
    void writes_keep_the_file_whole();
    void read_only_file_is_left_alone_at_start();
    void starts_with_little_memory_to_spare();
    void failure_outside_an_action_is_shown();
};

void TestFileFaults::initTestCase()
{
    if (::geteuid() != 0)
        return;
    QString why;
    reachable_parent = folder_an_ordinary_user_enters(why);
    QVERIFY2(!reachable_parent.isEmpty(),
             qPrintable(why + ", so the ordinary-user cases cannot run"));
}

void TestFileFaults::refused_for_the_whole_session_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("search"); // what a lookup says: it sends nothing
    const QString searching = "Error searching the IP:\n";
    const QString too_large = "the file is larger than 1 MiB";
    QTest::addRow("missing") << Fault::Missing << missing << searching + missing;
    QTest::addRow("a folder in its place") << Fault::Directory << missing << searching + missing;
    // Opening a FIFO for reading would wait for a writer for ever; it is no settings file.
    QTest::addRow("a FIFO in its place") << Fault::Fifo << missing << searching + missing;
    QTest::addRow("a link to nothing") << Fault::DanglingLink << missing << searching + missing;
    QTest::addRow("unreadable") << Fault::Unreadable << "Permission denied"
                                << searching + "files/conf.ini: Permission denied";
    const QString unparsable = "line 2: expected \"key = value\" or \"[section]\"";
    QTest::addRow("unparsable") << Fault::Unparsable << unparsable
                                << searching + "files/conf.ini: " + unparsable;
    QTest::addRow("larger than 1 MiB")
        << Fault::TooLarge << too_large << searching + "files/conf.ini: " + too_large;
    QTest::addRow("reports size 0 and never ends")
        << Fault::NeverEnds << too_large << searching + "files/conf.ini: " + too_large;
}

// A file that cannot be read at start-up stays as it is through every action of the session:
// the start-up, both method switches, the token dialog and a lookup each leave it alone.
void TestFileFaults::refused_for_the_whole_session()
{
    QFETCH(Fault, fault);
    QFETCH(QString, reason);
    QFETCH(QString, search);
    WorkDir dir(token_conf, reachable_parent);
    apply(dir, fault);
    const auto before = snapshot(dir);

    const ChildRun run = as_ordinary_user(dir.path(), [] {
        QStringList seen;
        AppWindow app;
        seen << app.msg();
        seen << (app.find<QRadioButton>("radioFree")->isChecked() ? "free" : "token");
        app.find<QRadioButton>("radioToken")->click();
        seen << app.msg();
        seen << (app.find<QPushButton>("methodButton")->isEnabled() ? "edit" : "no edit");
        app.find<QRadioButton>("radioFree")->click();
        seen << app.msg();
        // The button is disabled; this is what it would do.
        app.app()->edit_token();
        seen << app.msg();
        seen << QString::number(app.window()->findChildren<QDialog *>().size());
        QTest::keyClicks(app.find<QLineEdit>("ip"), "8.8.8.8");
        app.find<QPushButton>("btnSearch")->click();
        seen << app.msg();
        app.find<QRadioButton>("radioToken")->click();
        seen << app.msg();
        return seen;
    });
    QVERIFY2(run.problem.isEmpty(), qPrintable(run.problem));

    const QString shown = read_problem + reason;
    QCOMPARE(run.seen,
             QStringList({shown, "free", shown, "no edit", shown, shown, "0", search, shown}));
    QCOMPARE(lines(snapshot(dir)), lines(before));
}

void TestFileFaults::writes_keep_the_file_whole_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<Action>("action");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QByteArray>("written"); // the new content; null when nothing may change

    const QByteArray switched = "[token]\nid = abc\nuse = False\n";
    const QByteArray updated = "[token]\nid = n3w-T0k\nuse = True\n";
    const QString not_writable =
        update_problem + "the file cannot be written, so it is left as it is: Permission denied";
    const QString unreadable = update_problem + "the file could not be read again, so it is left "
                                                "as it is: Permission denied";
    const QString too_large = update_problem + "the new settings could not be written, so the "
                                               "file is left as it is: File too large";
    const QString no_new_file = update_problem + "no new file can be made in the folder \"files\", "
                                                 "so the settings file is left as it is: "
                                                 "Permission denied";
    const QString gone = update_problem + missing;

    QTest::addRow("read-only file, switch")
        << Fault::ReadOnlyFile << Action::Switch << not_writable << QByteArray();
    QTest::addRow("read-only file, update")
        << Fault::ReadOnlyFile << Action::Update << not_writable << QByteArray();
    QTest::addRow("unreadable after the dialog opened, update")
        << Fault::Unreadable << Action::Update << unreadable << QByteArray();
    // No new file can be made there to be renamed over the old one; writing in place could not
    // keep the old bytes should the write stop part-way.
    QTest::addRow("read-only folder, switch")
        << Fault::ReadOnlyFolder << Action::Switch << no_new_file << QByteArray();
    QTest::addRow("read-only folder, update")
        << Fault::ReadOnlyFolder << Action::Update << no_new_file << QByteArray();
    QTest::addRow("read-only folder and file, update")
        << Fault::ReadOnlyFolderAndFile << Action::Update << not_writable << QByteArray();
    QTest::addRow("link, switch") << Fault::Link << Action::Switch << QString() << switched;
    QTest::addRow("link, update") << Fault::Link << Action::Update << "Token updated." << updated;
    QTest::addRow("write fails part-way, switch")
        << Fault::PartWrite << Action::Switch << too_large << QByteArray();
    QTest::addRow("write fails part-way, update")
        << Fault::PartWrite << Action::Update << too_large << QByteArray();
    QTest::addRow("a folder in its place, update")
        << Fault::Directory << Action::Update << gone << QByteArray();
    QTest::addRow("a FIFO in its place, update")
        << Fault::Fifo << Action::Update << gone << QByteArray();
}

// The file goes wrong between start-up and a write: a refused write leaves every byte, the mode
// and the folder as they were; a write that can go through replaces the file's content, mode 0600,
// and leaves no stray file and any link in place.
void TestFileFaults::writes_keep_the_file_whole()
{
    QFETCH(Fault, fault);
    QFETCH(Action, action);
    QFETCH(QString, shown);
    QFETCH(QByteArray, written);
    WorkDir dir(token_conf, reachable_parent);
    if (fault == Fault::Link)
        apply(dir, fault);
    const QString target = QFileInfo(dir.conf_path()).canonicalFilePath();
    AppWindow app;
    QCOMPARE(app.msg(), QString());
    if (action == Action::Update) {
        app.find<QPushButton>("methodButton")->click();
        auto *dialog = app.window()->findChild<QDialog *>("editTokenWindow");
        QVERIFY(dialog);
        dialog->findChild<QLineEdit *>("newToken")->setText("n3w-T0k");
    }
    if (fault != Fault::Link)
        apply(dir, fault);
    else
        set_mode(target, unwritten);
    const auto before = snapshot(dir);

    const ChildRun run = as_ordinary_user(
        dir.path(),
        [&app, action] {
            if (action == Action::Switch)
                app.find<QRadioButton>("radioFree")->click();
            else
                app.window()
                    ->findChild<QDialog *>("editTokenWindow")
                    ->findChild<QPushButton *>("btnUpdateToken")
                    ->click();
            return QStringList{app.msg()};
        },
        // Smaller than any settings text the program writes.
        fault == Fault::PartWrite ? 16 : RLIM_INFINITY);
    const auto after = snapshot(dir);
    restore_modes(dir);
    QVERIFY2(run.problem.isEmpty(), qPrintable(run.problem));

    QCOMPARE(run.seen, QStringList{shown});
    auto expected = before;
    if (!written.isNull()) {
        const std::string relative =
            fs::path(target.toStdString())
                .lexically_relative(fs::canonical(dir.path().toStdString()))
                .string();
        QVERIFY(expected.count(relative));
        expected[relative] = "0600 file " + written.toStdString();
    }
    QCOMPARE(lines(after), lines(expected));
}

// A settings file narrower than 0600 (read-only, 0400) is its owner's choice: a start leaves it as
// it is, with no message.
void TestFileFaults::read_only_file_is_left_alone_at_start()
{
    WorkDir dir(token_conf, reachable_parent);
    set_mode(dir.conf_path(), read_only);
    const auto before = snapshot(dir);
    const ChildRun run = as_ordinary_user(dir.path(), [] {
        AppWindow app;
        return QStringList{app.msg()};
    });
    QVERIFY2(run.problem.isEmpty(), qPrintable(run.problem));
    QCOMPARE(run.seen, QStringList{QString()});
    QCOMPARE(lines(snapshot(dir)), lines(before));
}

// With a few MiB of address space to spare, less than the most an icon file may hold (4 MiB), the
// window starts and gets its icon after its first frame: the icon is read into what the file
// holds. Run in a process of its own (this program, started again), which the limit holds alone:
// a forked child would wait for ever on the painter's worker threads, which it has not.
void TestFileFaults::starts_with_little_memory_to_spare()
{
    WorkDir dir(token_conf);
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {little_memory});
    const bool ended = child.waitForFinished(10000);
    if (!ended)
        child.kill();
    QVERIFY2(ended, "the window did not start within 10 s");
    QCOMPARE(child.readAllStandardOutput(), "limited, icon, open\n");
    QCOMPARE(child.exitCode(), 0);
}

// A failure that a callback of the event loop lets out, as memory running out outside an action's
// own care would, is shown on the message line, and the program goes on.
void TestFileFaults::failure_outside_an_action_is_shown()
{
    WorkDir dir(token_conf);
    AppWindow app;
    static_cast<GuardedApplication *>(QCoreApplication::instance())->show_failures_on(app.window());
    QTimer::singleShot(0, app.window(), [] { throw std::bad_alloc(); });
    QTRY_COMPARE(app.msg(), "The action could not finish:\nthere is not enough memory");
    QCOMPARE(app.msg_colour(), QColor("red"));
    QVERIFY(app.open());
}

// Limits the address space to a few MiB above what the process takes, right after the window's
// first frame and before the icon is read: a filter installed after the window's own sees the
// frame first, so its zero timer runs before the one that reads the icon.
class LimitAfterFirstFrame : public QObject
{
public:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !armed) {
            armed = true;
            QTimer::singleShot(0, this, [this] {
                const rlim_t limit = address_space_in_use() + (3 << 20);
                const rlimit tight{limit, limit};
                set = limit > 3 << 20 && ::setrlimit(RLIMIT_AS, &tight) == 0;
            });
        }
        return false;
    }
    bool armed = false;
    bool set = false;
};

// Started with the argument little_memory: in the working folder, a window of the program whose
// icon is read under a limit of its address space; prints whether the limit was set, the icon
// came and the window is open. (The window is not painted under the limit: Qt's painter then waits
// for ever on a worker thread that cannot start.)
int start_with_little_memory()
{
    AppWindow app;
    LimitAfterFirstFrame limit;
    app.window()->installEventFilter(&limit);
    QElapsedTimer waited;
    waited.start();
    while (QApplication::windowIcon().isNull() && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    std::printf("%s, %s, %s\n", limit.set ? "limited" : "not limited",
                QApplication::windowIcon().isNull() ? "no icon" : "icon",
                app.open() ? "open" : "closed");
    return 0;
}

// As QTEST_MAIN, with the program's own application object.
int main(int argc, char *argv[])
{
    GuardedApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    if (argc == 2 && little_memory == argv[1])
        return start_with_little_memory();
    TestFileFaults test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_file_faults.moc"
