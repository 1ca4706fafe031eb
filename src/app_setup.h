// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <clocale>
#include <cstdio>
#include <cstring>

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
