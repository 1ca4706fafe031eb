// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include "support/app_window.h"
#include "support/settings_text.h"
#include "support/test_server.h"
#include "support/work_dir.h"

#include <QPlainTextEdit>

#include <functional>
#include <utility>

// The main window after start-up in a working folder of its own, looking up at a local server of
// its own; "To PDF" asks ask_pdf_path for the path, or the save dialog when it is empty.
struct Lookup
{
    explicit Lookup(const QByteArray &conf = free_conf, std::function<QString()> ask_pdf_path = {})
        : dir(conf), app(Vardelle::Services{.base_url = server.base_url(),
                                            .http = {.ca_file = server.ca_file()},
                                            .ask_pdf_path = std::move(ask_pdf_path)})
    {}

    void search(const QString &typed) const { app.search(typed); }
    QString pane() const { return app.pane(); }

    TestServer server;
    WorkDir dir;
    AppWindow app;
};
