// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include <QtGlobal>

// Keeps Qt's own warnings and debug messages off the console, to which the program writes
// nothing. main() calls it once, before the application object is made.
inline void keep_messages_off_console()
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
}
