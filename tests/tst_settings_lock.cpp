// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "core/settings_file.h"
#include "support/app_window.h"
#include "support/child_process.h"
#include "support/settings_text.h"
#include "support/test_server.h"
#include "support/work_dir.h"

#include <QRadioButton>
#include <QScopeGuard>

#include <cerrno>
#include <string>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Set while flock() behaves as on an NFS client: there it is an fcntl() lock on the whole file,
// so an exclusive lock needs a descriptor open for writing (flock(2), "NFS details").
bool flock_as_on_nfs = false;

} // namespace

extern "C" int flock(int fd, int operation)
{
    if (flock_as_on_nfs && (operation & LOCK_EX) &&
        (::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY) {
        errno = EBADF;
        return -1;
    }
    static const auto next = reinterpret_cast<int (*)(int, int)>(::dlsym(RTLD_NEXT, "flock"));
    return next(fd, operation);
}

class TestSettingsLock : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void refused_switch_to_free_sends_no_token();
    void two_processes_keep_their_change_where_locks_need_writing();
};

// Another program holds the file while "Free" is clicked: the switch is refused. The window and
// the file must then agree: the next lookup must not send the token while "Free" is shown.
void TestSettingsLock::refused_switch_to_free_sends_no_token()
{
    TestServer server;
    server.answer("/8.8.8.8/json", {200, TestServer::data("8.8.8.8-anonymous.json")});
    server.answer("/8.8.8.8/", {200, TestServer::data("8.8.8.8-anonymous.json")});
    WorkDir dir(token_conf);
    AppWindow app({.base_url = server.base_url(), .http = {.ca_file = server.ca_file()}});
    {
        const int other =
            ::open(QFile::encodeName(dir.conf_path()).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(other >= 0);
        const auto release = qScopeGuard([other] { ::close(other); });
        QCOMPARE(::flock(other, LOCK_EX), 0);
        app.find<QRadioButton>("radioFree")->click();
    }
    app.search("8.8.8.8");
    QTRY_COMPARE(server.requests().size(), 1u);
    const bool free_shown = app.find<QRadioButton>("radioFree")->isChecked();
    const std::string sent = server.requests().at(0).target;
    QVERIFY2(!(free_shown && sent.find("token=") != std::string::npos),
             ("\"Free\" is shown, yet the lookup sent " + sent).c_str());
}

// Where an exclusive lock needs a descriptor open for writing (NFS), two programs saving at the
// same moment must still both keep their change.
void TestSettingsLock::two_processes_keep_their_change_where_locks_need_writing()
{
    WorkDir dir(token_conf);
    flock_as_on_nfs = true;
    const auto restore = qScopeGuard([] { flock_as_on_nfs = false; });
    int lost = 0;
    for (int round = 0; round < 20; ++round) {
        const std::string token = "round-" + std::to_string(round);
        const std::string use = round % 2 ? "True" : "False";
        int start[2];
        QCOMPARE(::pipe(start), 0);
        const auto child = [&start](const core::SettingsChange &change) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::close(start[1]);
                char byte;
                [[maybe_unused]] const auto ended = ::read(start[0], &byte, 1);
                try {
                    core::SettingsFile().save(change);
                } catch (...) {
                    ::_exit(1);
                }
                ::_exit(0);
            }
            return pid;
        };
        const pid_t first = child({.token = token, .use = {}});
        const pid_t second = child({.token = {}, .use = use});
        ::close(start[0]);
        ::close(start[1]);
        int status = 0;
        ::waitpid(first, &status, 0);
        ::waitpid(second, &status, 0);
        if (dir.conf() !=
            QByteArray("[token]\nid = ") + token.c_str() + "\nuse = " + use.c_str() + "\n")
            ++lost;
    }
    QCOMPARE(lost, 0);
}

QTEST_MAIN(TestSettingsLock)
#include "tst_settings_lock.moc"
