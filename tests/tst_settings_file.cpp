// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "core/settings_file.h"
#include "support/settings_text.h"
#include "support/test_util.h"
#include "support/work_dir.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstdarg>
#include <filesystem>
#include <functional>
#include <string>

namespace {

// Set while a test makes every fdatasync fail, as a disk that loses the write does.
bool sync_fails = false;
// Set in a child process that is to be killed while it waits in fdatasync: fdatasync writes a
// byte here and then waits for ever.
int sync_waits_after_telling = -1;
// Set while the working folder plays a file system without Unix modes or unnamed files (FAT, as
// Linux's vfat driver or a FUSE one answers).
bool no_unix_modes = false;

// Runs steps in a forked child process, which ends with status 0, or 1 when the steps throw.
pid_t in_child(const std::function<void()> &steps)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        try {
            steps();
        } catch (...) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    return pid;
}

// The child's status once it has ended; it is killed when it takes longer than 10 s.
int status_of(pid_t pid)
{
    int status = 0;
    for (int waited = 0; ::waitpid(pid, &status, WNOHANG) == 0; ++waited) {
        if (waited == 10'000)
            ::kill(pid, SIGKILL);
        ::usleep(1000);
    }
    return status;
}

// The names in files/, hidden ones included, in byte order.
QStringList files_folder(const WorkDir &dir)
{
    QStringList names = QDir(dir.path() + "/files").entryList(QDir::Files | QDir::Hidden);
    names.sort();
    return names;
}

// Bytes this process has read so far, by any means (rchar in /proc/self/io).
qint64 bytes_read()
{
    QFile io("/proc/self/io");
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n')) {
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

} // namespace

extern "C" int fdatasync(int fd)
{
    if (sync_fails) {
        errno = EIO;
        return -1;
    }
    if (sync_waits_after_telling >= 0) {
        [[maybe_unused]] const auto told = ::write(sync_waits_after_telling, "w", 1);
        for (;;)
            ::pause();
    }
    static const auto next = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "fdatasync"));
    return next(fd);
}

extern "C" int open64(const char *path, int flags, ...)
{
    va_list rest;
    va_start(rest, flags);
    const auto mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(rest, mode_t) : mode_t(0);
    va_end(rest);
    if (no_unix_modes && (flags & O_TMPFILE) == O_TMPFILE) {
        errno = EOPNOTSUPP;
        return -1;
    }
    static const auto next =
        reinterpret_cast<int (*)(const char *, int, ...)>(::dlsym(RTLD_NEXT, "open64"));
    return next(path, flags, mode);
}

extern "C" int fchmod(int fd, mode_t mode) noexcept
{
    if (no_unix_modes) {
        errno = ENOSYS;
        return -1;
    }
    static const auto next = reinterpret_cast<int (*)(int, mode_t)>(::dlsym(RTLD_NEXT, "fchmod"));
    return next(fd, mode);
}

extern "C" int linkat(int from_folder, const char *from, int to_folder, const char *to,
                      int flags) noexcept
{
    if (no_unix_modes) {
        errno = EPERM;
        return -1;
    }
    static const auto next = reinterpret_cast<int (*)(int, const char *, int, const char *, int)>(
        ::dlsym(RTLD_NEXT, "linkat"));
    return next(from_folder, from, to_folder, to, flags);
}

class TestSettingsFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void load_reads_at_most_a_mebibyte_data();
    void load_reads_at_most_a_mebibyte();
    void failed_flush_leaves_the_file_as_it_was();
    void two_processes_both_keep_their_change();
    void killed_write_leaves_no_new_file_data();
    void killed_write_leaves_no_new_file();
    void files_named_like_new_files_stay_data();
    void files_named_like_new_files_stay();
    void saves_where_the_file_system_has_no_unix_modes();
    void another_users_link_in_a_shared_folder_is_refused();
    void relative_link_through_a_linked_folder_data();
    void relative_link_through_a_linked_folder();
};

void TestSettingsFile::load_reads_at_most_a_mebibyte_data()
{
    QTest::addColumn<QByteArray>(
        "content"); // the file's bytes; null: a link to a file that never ends
    QTest::addColumn<QString>("error");
    const auto padded = [](qsizetype size) {
        QByteArray bytes = token_conf + "# ";
        bytes += QByteArray(size - bytes.size() - 1, 'x') + "\n";
        return bytes;
    };
    const QString too_large = "the file is larger than 1 MiB";
    QTest::addRow("exactly 1 MiB") << padded(1 << 20) << QString();
    QTest::addRow("1 MiB and a byte") << padded((1 << 20) + 1) << too_large;
    QTest::addRow("3 MiB") << padded(3 << 20) << too_large;
    // Reports size 0 and reads on for far more than any settings file holds.
    QTest::addRow("reports size 0 and never ends") << QByteArray() << too_large;
}

// A file is read whole up to 1 MiB and refused past it, and no more than a few bytes past 1 MiB
// are read of it whatever it holds.
void TestSettingsFile::load_reads_at_most_a_mebibyte()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, error);
    WorkDir dir(content.isNull() ? token_conf : content);
    if (content.isNull()) {
        QVERIFY(QFile::remove(dir.conf_path()));
        std::filesystem::create_symlink("/proc/self/pagemap", dir.conf_path().toStdString());
    }
    core::SettingsFile file;
    // What reading /proc/self/io costs itself: the count below holds one such read.
    const qint64 first = bytes_read();
    const qint64 counting = bytes_read() - first;
    const qint64 before = bytes_read();
    QCOMPARE(QString::fromStdString(error_of([&] { file.load(); })), error);
    const qint64 read = bytes_read() - before;
    QVERIFY2(before >= 0, "/proc/self/io cannot be read, so the bytes read cannot be counted");
    // A few bytes more where the count has grown by a digit meanwhile.
    QVERIFY2(read - counting <= qint64(core::SettingsFile::max_size) + 8 + 4,
             qPrintable(QString("%1 bytes read, %2 of them counting").arg(read).arg(counting)));
    if (error.isEmpty())
        QCOMPARE(file.method(), core::Method::Token);
}

// A write the disk does not confirm is no write: the old file keeps every byte and no new file is
// left beside it.
void TestSettingsFile::failed_flush_leaves_the_file_as_it_was()
{
    WorkDir dir(token_conf);
    core::SettingsFile file;
    file.load();
    sync_fails = true;
    const QString error =
        QString::fromStdString(error_of([&] { file.save({.token = {}, .use = "False"}); }));
    sync_fails = false;
    QCOMPARE(error, "the new settings could not be written, so the file is left as it is: "
                    "Input/output error");
    QCOMPARE(dir.conf(), token_conf);
    QCOMPARE(QDir(dir.path() + "/files").entryList(QDir::Files | QDir::Hidden),
             QStringList({"conf.ini", "nuevo-logo-3.png"}));
}

// Two programs save at the same moment, one the token and the other the method, many times over:
// neither change is ever lost, as a re-read, change and rename without a lock lost one now and
// then.
void TestSettingsFile::two_processes_both_keep_their_change()
{
    WorkDir dir(token_conf);
    QStringList lost;
    for (int round = 0; round < 40; ++round) {
        const std::string token = "round-" + std::to_string(round);
        const std::string use = round % 2 ? "True" : "False";
        int start[2];
        QCOMPARE(::pipe(start), 0);
        const auto when_started = [&start](const core::SettingsChange &change) {
            return [&start, change] {
                ::close(start[1]);
                char byte;
                [[maybe_unused]] const auto ended = ::read(start[0], &byte, 1);
                core::SettingsFile().save(change);
            };
        };
        const pid_t first = in_child(when_started({.token = token, .use = {}}));
        const pid_t second = in_child(when_started({.token = {}, .use = use}));
        // Both go at once when the pipe closes.
        ::close(start[0]);
        ::close(start[1]);
        QCOMPARE(status_of(first), 0);
        QCOMPARE(status_of(second), 0);
        const QByteArray expected =
            QByteArray("[token]\nid = ") + token.c_str() + "\nuse = " + use.c_str() + "\n";
        if (dir.conf() != expected)
            lost << QString::fromUtf8(dir.conf());
    }
    QCOMPARE(lost, QStringList());
    QCOMPARE(files_folder(dir), QStringList({"conf.ini", "nuevo-logo-3.png"}));
}

void TestSettingsFile::killed_write_leaves_no_new_file_data()
{
    QTest::addColumn<int>("signal");
    QTest::addRow("SIGTERM") << SIGTERM;
    QTest::addRow("SIGHUP") << SIGHUP;
    QTest::addRow("SIGINT") << SIGINT;
    QTest::addRow("SIGKILL") << SIGKILL;
}

// A save killed while the disk confirms the new file leaves no file behind that holds the token,
// and the old file whole.
void TestSettingsFile::killed_write_leaves_no_new_file()
{
    QFETCH(int, signal);
    const QByteArray conf = token_conf_with("s3cret-t0ken");
    WorkDir dir(conf);
    const int unnamed = ::open("files", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (unnamed < 0)
        QSKIP("no unnamed files here: a killed save may leave the toolkit's named new file");
    ::close(unnamed);
    int waiting[2];
    QCOMPARE(::pipe(waiting), 0);
    const pid_t child = in_child([&] {
        // As in the program, which handles no signal.
        ::signal(signal, SIG_DFL);
        ::close(waiting[0]);
        sync_waits_after_telling = waiting[1];
        core::SettingsFile().save({.token = {}, .use = "False"});
    });
    ::close(waiting[1]);
    pollfd told{waiting[0], POLLIN, 0};
    const bool in_sync = ::poll(&told, 1, 10'000) == 1;
    ::close(waiting[0]);
    ::kill(child, signal);
    const int status = status_of(child);
    QVERIFY2(in_sync, "the save never reached fdatasync");
    QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == signal);
    QCOMPARE(files_folder(dir), QStringList({"conf.ini", "nuevo-logo-3.png"}));
    QCOMPARE(dir.conf(), conf);
}

void TestSettingsFile::files_named_like_new_files_stay_data()
{
    QTest::addColumn<QByteArray>("conf");
    QTest::addRow("a save that writes") << token_conf_with("s3cret-t0ken");
    QTest::addRow("a save that changes nothing") << free_conf_with("s3cret-t0ken");
}

// The user's own files beside the settings file, whatever their names, are never removed by a
// save: not even those named as a new file of a save would be.
void TestSettingsFile::files_named_like_new_files_stay()
{
    QFETCH(QByteArray, conf);
    WorkDir dir(conf);
    QVERIFY(QFile::setPermissions(dir.conf_path(), QFile::ReadOwner | QFile::WriteOwner));
    const QStringList own = {".conf.ini.2024q1", ".conf.ini.Xy12Ab", ".conf.ini.backup",
                             ".conf.ini.old001", "conf.ini.Xy12Ab"};
    for (const QString &name : own) {
        QFile left(dir.path() + "/files/" + name);
        QVERIFY(left.open(QIODevice::WriteOnly));
        left.write(conf);
    }
    core::SettingsFile().save({.token = {}, .use = "False"});
    QStringList expected = own + QStringList({"conf.ini", "nuevo-logo-3.png"});
    expected.sort();
    QCOMPARE(files_folder(dir), expected);
    QCOMPARE(dir.conf(), free_conf_with("s3cret-t0ken"));
}

// A working folder on a file system without Unix modes or unnamed files (FAT on a USB stick,
// which refuses O_TMPFILE, links and modes): the file is saved, and no new file is left.
void TestSettingsFile::saves_where_the_file_system_has_no_unix_modes()
{
    WorkDir dir(token_conf);
    no_unix_modes = true;
    const QString error = QString::fromStdString(
        error_of([] { core::SettingsFile().save({.token = "n3w", .use = "False"}); }));
    no_unix_modes = false;
    QCOMPARE(error, QString());
    QCOMPARE(dir.conf(), "[token]\nid = n3w\nuse = False\n");
    QCOMPARE(files_folder(dir), QStringList({"conf.ini", "nuevo-logo-3.png"}));
}

// The settings file follows the PDF's link rule: in a sticky folder that others may write in,
// another user's link is not followed, and nothing is written where it leads.
void TestSettingsFile::another_users_link_in_a_shared_folder_is_refused()
{
    if (::geteuid() != 0)
        QSKIP("needs root, to make a link owned by another user");
    WorkDir dir(token_conf);
    const QByteArray files = QFile::encodeName(dir.path() + "/files");
    const QByteArray link = files + "/conf.ini";
    QVERIFY(QFile::rename(dir.conf_path(), dir.path() + "/real.ini"));
    QCOMPARE(::symlink("../real.ini", link.constData()), 0);
    QCOMPARE(::lchown(link.constData(), 12345, 12345), 0);
    QCOMPARE(::chmod(files.constData(), 01777), 0);
    core::SettingsFile file;
    // Where the kernel follows no such link itself (fs.protected_symlinks = 1), reading it fails.
    const std::string read = error_of([&] { file.load(); });
    if (read.empty())
        QCOMPARE(error_of([&] { file.save({.token = {}, .use = "False"}); }),
                 "the file cannot be written, so it is left as it is: the name is a symbolic link "
                 "that another user made in a shared folder, so it is not followed");
    else
        QCOMPARE(read, "Permission denied");
    QCOMPARE(read_all(dir.path() + "/real.ini"), token_conf);
}

void TestSettingsFile::relative_link_through_a_linked_folder_data()
{
    QTest::addColumn<bool>("beside"); // a folder of the link's name beside the working folder
    QTest::addRow("nothing beside") << false;
    QTest::addRow("a folder of that name beside") << true;
}

// files/ links to a folder elsewhere, and files/conf.ini is a relative link with "..": the save
// writes the file the kernel reads, where the links lead, and no other.
void TestSettingsFile::relative_link_through_a_linked_folder()
{
    QFETCH(bool, beside);
    QTemporaryDir elsewhere;
    QVERIFY(QDir(elsewhere.path()).mkpath("sync/vardelle"));
    QVERIFY(QDir(elsewhere.path()).mkpath("sync/shared"));
    const QString real = elsewhere.filePath("sync/shared/conf.ini");
    QFile file(real);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(token_conf);
    file.close();
    QCOMPARE(::symlink("../shared/conf.ini",
                       QFile::encodeName(elsewhere.filePath("sync/vardelle/conf.ini"))),
             0);
    WorkDir dir;
    QVERIFY(QDir(dir.path() + "/files").removeRecursively());
    QVERIFY(QFile::link(elsewhere.filePath("sync/vardelle"), dir.path() + "/files"));
    if (beside)
        QVERIFY(QDir(dir.path()).mkdir("shared"));

    core::SettingsFile settings;
    settings.load();
    QCOMPARE(error_of([&] { settings.save({.token = {}, .use = "False"}); }), std::string());
    QCOMPARE(read_all(real), "[token]\nid = abc\nuse = False\n");
    QVERIFY(!QFile::exists(dir.path() + "/shared/conf.ini"));
}

QTEST_GUILESS_MAIN(TestSettingsFile)
#include "tst_settings_file.moc"
