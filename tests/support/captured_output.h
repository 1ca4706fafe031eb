// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include <QByteArray>
#include <QTemporaryFile>

#include <functional>
#include <utility>
#include <vector>

// Sends what the process writes on its standard error, and on its standard output too when asked,
// into a temporary file until finish(), which puts the streams back and returns what was written.
// QTest reports on the standard output: a test that captures it gives `show`, and finish() prints
// what was captured as show() makes it fit to be seen (tokens hidden, say).
class CapturedOutput
{
public:
    using Show = std::function<QByteArray(const QByteArray &)>;

    explicit CapturedOutput(bool standard_output = false, Show show = {});
    ~CapturedOutput() { finish(); }
    CapturedOutput(const CapturedOutput &) = delete;
    CapturedOutput &operator=(const CapturedOutput &) = delete;

    QByteArray finish();

private:
    QTemporaryFile file_;
    Show show_;
    std::vector<std::pair<int, int>> saved_; // a captured descriptor and its saved copy
    QByteArray captured_;
};
