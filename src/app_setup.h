// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include "message_line.h"

#include <QApplication>
#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QtGlobal>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

// Keeps Qt's own messages off the console but a fatal one, the reason the program cannot start,
// written after the platform's last warning, which names the cause (no display to connect to).
inline void keep_messages_off_console()
{
    qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext &context, const QString &message) {
            static QByteArray platform_warning;
            if (type == QtWarningMsg && context.category &&
                std::strncmp(context.category, "qt.qpa.", 7) == 0)
                platform_warning = message.toLocal8Bit();
            if (type != QtFatalMsg)
                return;
            if (!platform_warning.isEmpty())
                std::fprintf(stderr, "%s\n", platform_warning.constData());
            std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
        });
}

// The application object gives the C library the desktop's locale, whose decimal point ("1,50")
// the JSON parser would then use: numbers go back to the C locale's. Qt's QLocale does not use it.
inline void use_c_numbers()
{
    std::setlocale(LC_NUMERIC, "C");
}

// The application, and the last stop of an exception that a callback of the event loop lets out
// (each action catches its own; memory running out elsewhere, say): it is shown in red on the
// message line of the window given to show_failures_on(), and the program goes on.
class GuardedApplication : public QApplication
{
public:
    using QApplication::QApplication;

    void show_failures_on(QWidget *window) { window_ = window; }

    bool notify(QObject *receiver, QEvent *event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception &error) {
            const bool no_memory = dynamic_cast<const std::bad_alloc *>(&error) != nullptr;
            // Showing it needs memory too; without, it goes unsaid.
            try {
                if (auto *line = window_ ? window_->findChild<MessageLine *>(QStringLiteral("msg"))
                                         : nullptr)
                    line->show_message(QStringLiteral("The action could not finish:\n%1")
                                           .arg(no_memory
                                                    ? QStringLiteral("there is not enough memory")
                                                    : QString::fromUtf8(error.what())),
                                       Qt::red);
            } catch (const std::exception &) {
            }
            return false;
        }
    }

private:
    QPointer<QWidget> window_;
};
