// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// How a child process runs its steps.
struct ChildOptions
{
    struct Identity
    {
        uid_t uid;
        gid_t gid;
    };
    std::optional<Identity> identity;       // taken before the steps, supplementary groups dropped
    QString must_enter;                     // a folder the child must be able to enter and write in
    rlim_t file_size_limit = RLIM_INFINITY; // a write past it fails with EFBIG
    int bound_ms = 20000;                   // the child is killed when it takes longer
};

// What the steps in a child process returned, or why they returned nothing.
struct ChildRun
{
    QString problem; // empty when the child finished its steps normally
    QStringList seen;
};

// Runs the steps in a forked child process, which ends with _exit() so the fixtures it inherited
// clean up once, in this process. Never waits longer than the bound.
ChildRun in_child_process(const std::function<QStringList()> &steps,
                          const ChildOptions &options = {});

// The identity a child of a root test process takes, so that mode bits hold for it.
inline constexpr uid_t ordinary_uid = 65534;
inline constexpr gid_t ordinary_gid = 65534;

// The first of the usual temporary folders that an ordinary user can enter; a folder above the
// chosen temporary folder may be closed to other users (a 0700 TMPDIR, a minimal root). Empty when
// there is none, with the reason in why.
QString folder_an_ordinary_user_enters(QString &why);

// Runs steps in a child process as an ordinary user: root passes every mode-bit check, which would
// hide an unreadable or read-only file, so a root test hands the folder top (and everything in it)
// to an unprivileged user and the child takes that user's identity. Run by another user, the
// child keeps it. A file size limit, when given, holds in the child alone.
ChildRun as_ordinary_user(const QString &top, const std::function<QStringList()> &steps,
                          rlim_t file_size_limit = RLIM_INFINITY);
