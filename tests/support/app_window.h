// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include "main_window.h"
#include "message_line.h"
#include "result_pane.h"
#include "support/local_socket.h"
#include "vardelle.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

#include <algorithm>
#include <utility>

// Where a test's lookups go when it names no server: a local port held open that never accepts,
// so a lookup that should not have been made fails within its bounds and never leaves the machine.
inline Vardelle::Services nowhere()
{
    static LocalSocket silent(true);
    return Vardelle::Services{.base_url = silent.base_url(),
                              .http = {.connect_timeout_ms = 1000, .total_timeout_ms = 2000}};
}

// The cursor the application shows now: the override cursor, else the arrow.
inline Qt::CursorShape shown_cursor()
{
    const QCursor *shown = QApplication::overrideCursor();
    return shown ? shown->shape() : Qt::ArrowCursor;
}

// The main window with its application object, shown, as the program starts it; closed at the end
// of the test if it is still open.
class AppWindow
{
public:
    explicit AppWindow(Vardelle::Services services = nowhere()) : window_(new MainWindow)
    {
        app_ = new Vardelle(window_, std::move(services));
        window_->show();
    }
    ~AppWindow() { delete window_.data(); }
    AppWindow(const AppWindow &) = delete;
    AppWindow &operator=(const AppWindow &) = delete;

    QWidget *window() const { return window_; }
    Vardelle *app() const { return app_; }
    bool open() const { return !window_.isNull(); }

    template <typename T> T *find(const char *name) const
    {
        T *child = window_->findChild<T *>(QString::fromLatin1(name));
        if (!child)
            qFatal("no child widget named %s", name);
        return child;
    }

    QString msg() const { return find<QLabel>("msg")->text(); }
    // The result pane's text as a reader sees it: without the isolates that keep each cell's
    // direction apart, which draw as nothing (and which Copy Result leaves out too).
    // The pane's table as Copy Result writes it: padded with spaces, no isolates.
    QString pane() const
    {
        const auto *result = find<ResultPane>("result");
        return result->plain_text(0, result->document()->characterCount());
    }
    // The colour the message was shown in, green or red; the shade drawn depends on the background.
    QColor msg_colour() const { return find<MessageLine>("msg")->colour(); }

    // Types the text into the address field and presses Search; what keys cannot type is pasted.
    void search(const QString &typed) const
    {
        auto *ip = find<QLineEdit>("ip");
        if (std::all_of(typed.begin(), typed.end(), [](QChar c) { return c.unicode() < 0x80; })) {
            QTest::keyClicks(ip, typed);
        } else {
            QApplication::clipboard()->setText(typed);
            ip->paste();
        }
        find<QPushButton>("btnSearch")->click();
    }
    // Whether Copy Result, Clear and To PDF are enabled; they always agree.
    bool buttons_enabled() const
    {
        const bool copy = find<QPushButton>("btnCopy")->isEnabled();
        const bool clear = find<QPushButton>("btnClear")->isEnabled();
        const bool pdf = find<QPushButton>("btnPDF")->isEnabled();
        if (copy != clear || clear != pdf)
            qFatal("the action buttons disagree");
        return copy;
    }

private:
    QPointer<QWidget> window_;
    QPointer<Vardelle> app_;
};
