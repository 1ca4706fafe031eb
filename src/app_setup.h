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

// Keeps Qt's own warnings and debug messages off the console, to which the program writes
// nothing while it runs. A fatal message, with which the program ends, is the one thing written:
// the reason it could not go on, after the platform's last warning, which names the cause (no
// display to connect to) where the fatal message only says that no platform could start. main()
// calls it once, before the application object is made.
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

// Making the application object, Qt gives the C library the desktop's locale, whose decimal point
// nlohmann's parser then writes into the numbers it reads and expects in them ("1,50" in German; a
// point of two bytes in Pashto, which it cannot take). Numbers go back to the C locale's, which
// JSON's are; Qt's own number formatting (QLocale, QString::number) does not depend on it. main()
// calls it once, after the application object is made.
inline void use_c_numbers()
{
    std::setlocale(LC_NUMERIC, "C");
}

// The application, and the last stop of any exception that a callback run by the event loop (a
// timer, a signal's slot, an event handler) lets out: each action catches its own failures, so one
// that gets here was raised outside them, such as by memory running out. It is shown in red on the
// message line ("msg") of the window given to show_failures_on(), and the program goes on.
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
