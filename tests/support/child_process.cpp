// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "support/child_process.h"

#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QThread>

#include <cerrno>
#include <cstdio>
#include <filesystem>

namespace {

// Exit codes that tell the parent which setup step failed in the child; the parent turns each into
// the problem it reports.
enum ExitStatus { done = 0, no_identity = 3, cannot_enter = 4, no_limit = 5, no_pipe = 6 };

// Joins the steps' strings on the pipe and splits them back in the parent; a string that itself
// holds this character comes back as two.
const QChar separator(0x1e);

// Waits for the child to end, killing it when the bound is reached first.
int reap(pid_t pid, const QElapsedTimer &waited, int bound_ms, bool &hung)
{
    int status = 0;
    for (;;) {
        // WNOHANG keeps the wait from blocking, so the bound can still be checked; EINTR just
        // retries.
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == pid || (ended < 0 && errno != EINTR))
            return status;
        // The timer counts from when the parent began reading the pipe, so time spent reading
        // counts against the bound too; SIGKILL is sent once, and hung tells the caller.
        if (waited.elapsed() > bound_ms && !hung) {
            hung = true;
            ::kill(pid, SIGKILL);
        }
        QThread::msleep(5);
    }
}

} // namespace

ChildRun in_child_process(const std::function<QStringList()> &steps, const ChildOptions &options)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return {"no pipe", {}};
    // Flushed before the fork, so that text buffered in stdio is not copied into the child, where
    // a flush there would print it a second time.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return {"no fork", {}};
    }
    if (pid == 0) {
        ::close(fds[0]);
        if (options.identity) {
            const uid_t uid = options.identity->uid;
            const gid_t gid = options.identity->gid;
            // Groups are set before the user id, since once root is given up the process can no
            // longer change its groups.
            if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 ||
                ::setresuid(uid, uid, uid) != 0)
                ::_exit(no_identity);
            // As a process started by that user: its own /proc/self entries are its own.
            ::prctl(PR_SET_DUMPABLE, 1);
        }
        // Checked after the identity is taken, so access() judges the folder as that user.
        if (!options.must_enter.isEmpty() &&
            ::access(options.must_enter.toLocal8Bit().constData(), R_OK | W_OK | X_OK) != 0)
            ::_exit(cannot_enter);
        if (options.file_size_limit != RLIM_INFINITY) {
            // The write then fails with EFBIG instead of the signal ending the child.
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{options.file_size_limit, options.file_size_limit};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                ::_exit(no_limit);
        }
        const QByteArray out = steps().join(separator).toUtf8();
        // Loops over partial writes until the whole joined text is on the pipe.
        for (qsizetype written = 0; written < out.size();) {
            const ssize_t n =
                ::write(fds[1], out.constData() + written, std::size_t(out.size() - written));
            if (n <= 0)
                ::_exit(no_pipe);
            written += n;
        }
        ::_exit(done);
    }
    ::close(fds[1]);
    QByteArray out;
    QElapsedTimer waited;
    waited.start();
    bool hung = false;
    // Reads until end of file, which comes only once every write end is closed: the parent's just
    // above, the child's when it ends.
    for (;;) {
        pollfd ready{fds[0], POLLIN, 0};
        // What is left of the bound: with a bound of 20000 ms and 19990 ms gone, poll waits at
        // most 10 ms; with none left, the run counts as timed out.
        const qint64 left = options.bound_ms - waited.elapsed();
        const int polled = left > 0 ? ::poll(&ready, 1, int(left)) : 0;
        if (polled < 0 && errno == EINTR)
            continue;
        // On timeout the child is killed and reading stops; reap() still collects the killed
        // child.
        if (polled == 0) {
            hung = true;
            ::kill(pid, SIGKILL);
            break;
        }
        char buffer[4096];
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        out.append(buffer, n);
    }
    ::close(fds[0]);
    // A child that has closed the pipe may still be running, so it is reaped with the same timer
    // and bound.
    const int status = reap(pid, waited, options.bound_ms, hung);

    ChildRun run;
    // A child ended by a signal has no exit code; -1 matches no status code, so it gives a problem
    // unless it was already counted as hung.
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (hung)
        run.problem = QStringLiteral("the child did not finish within %1 ms").arg(options.bound_ms);
    else if (code == no_identity)
        run.problem = QStringLiteral("the child could not take the identity of user %1")
                          .arg(options.identity ? options.identity->uid : 0);
    else if (code == cannot_enter)
        run.problem =
            QStringLiteral("the child cannot enter and write in %1").arg(options.must_enter);
    else if (code != done)
        run.problem = QStringLiteral("the child ended with status %1").arg(status);
    // Split even when there was a problem: empty output gives a list of one empty string.
    run.seen = QString::fromUtf8(out).split(separator);
    return run;
}

QString folder_an_ordinary_user_enters(QString &why)
{
    why = QStringLiteral("user %1 can enter none of the temporary folders").arg(ordinary_uid);
    // Tried in order; a temporary path equal to /tmp is simply checked twice.
    for (const QString &candidate : {QDir::tempPath(), QStringLiteral("/tmp"),
                                     QStringLiteral("/var/tmp"), QStringLiteral("/dev/shm")}) {
        ChildOptions options;
        // Each check runs as the ordinary user; a process that is not root cannot take that
        // identity, and the reason lands in why.
        options.identity = ChildOptions::Identity{ordinary_uid, ordinary_gid};
        const ChildRun run = in_child_process(
            [candidate] {
                return QStringList{::access(candidate.toLocal8Bit().constData(), X_OK) == 0 ? "yes"
                                                                                            : "no"};
            },
            options);
        // Only a clean run that saw "yes" picks the folder; a problem replaces the reason kept in
        // why.
        if (run.problem.isEmpty() && run.seen == QStringList{"yes"})
            return candidate;
        if (!run.problem.isEmpty())
            why = run.problem;
    }
    return {};
}

ChildRun as_ordinary_user(const QString &top, const std::function<QStringList()> &steps,
                          rlim_t file_size_limit)
{
    namespace fs = std::filesystem;
    ChildOptions options;
    options.file_size_limit = file_size_limit;
    // Only root hands the tree over and changes identity; any other user's child keeps that user's
    // identity and gets just the size limit.
    if (::geteuid() == 0) {
        const fs::path root = top.toStdString();
        ::lchown(root.c_str(), ordinary_uid, ordinary_gid);
        for (const fs::directory_entry &entry : fs::recursive_directory_iterator(root))
            ::lchown(entry.path().c_str(), ordinary_uid, ordinary_gid);
        options.identity = ChildOptions::Identity{ordinary_uid, ordinary_gid};
        // The child then checks that every folder above top lets the ordinary user in, and fails
        // with cannot_enter if one does not.
        options.must_enter = top;
    }
    return in_child_process(steps, options);
}
