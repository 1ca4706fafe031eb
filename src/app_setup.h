// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstdio>

// Keeps Qt's own warnings and debug messages off the console, to which the program writes
// nothing while it runs. A fatal message, with which the program ends (no display to connect to),
// is the one thing written: the reason it could not go on. main() calls it once, before the
// application object is made.
inline void keep_messages_off_console()
{
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type == QtFatalMsg)
            std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    });
}
