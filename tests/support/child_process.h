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
