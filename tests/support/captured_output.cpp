// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "support/captured_output.h"

#include <QtGlobal>

#include <cstdio>

#include <unistd.h>

CapturedOutput::CapturedOutput(bool standard_output, Show show) : show_(std::move(show))
{
    if (!file_.open())
        qFatal("no temporary file to capture the output in");
    // Flushing first keeps text that stdio still buffers from before the capture out of the file,
    // where a later flush would otherwise put it.
    std::fflush(stdout);
    std::fflush(stderr);
    std::vector<int> streams{STDERR_FILENO};
    if (standard_output)
        streams.push_back(STDOUT_FILENO);
    for (const int fd : streams) {
        // The saved duplicate keeps the original stream open, so that finish() can put it back
        // with dup2 once the file has taken its descriptor.
        const int saved = ::dup(fd);
        if (saved < 0 || ::dup2(file_.handle(), fd) < 0)
            qFatal("the output cannot be captured");
        saved_.emplace_back(fd, saved);
    }
}

QByteArray CapturedOutput::finish()
{
    // An empty saved_ means finish() has already run (the destructor calls it again), so it hands
    // back what was captured then.
    if (saved_.empty())
        return captured_;
    // Flush again, so that text stdio still holds reaches the file and not the restored stream.
    std::fflush(stdout);
    std::fflush(stderr);
    for (const auto &[fd, saved] : saved_) {
        ::dup2(saved, fd);
        ::close(saved);
    }
    saved_.clear();
    // The writes through the redirected descriptors leave the shared offset at the end, so the
    // file is read from its start.
    file_.seek(0);
    captured_ = file_.readAll();
    if (show_) {
        const QByteArray shown = show_(captured_);
        std::fwrite(shown.constData(), 1, std::size_t(shown.size()), stdout);
        std::fflush(stdout);
    }
    return captured_;
}
