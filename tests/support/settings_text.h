// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <filesystem>

// The settings files most tests start from, and what they look at in the files the program
// writes.

inline QByteArray token_conf_with(const QByteArray &token)
{
    return "[token]\nid = " + token + "\nuse = True\n";
}

// The token kept, lookups anonymous.
inline QByteArray free_conf_with(const QByteArray &token)
{
    return "[token]\nid = " + token + "\nuse = False\n";
}

inline const QByteArray token_conf = token_conf_with("abc");
inline const QByteArray free_conf = free_conf_with("abc");

// The file's bytes, or a marker that no test expects for a file that cannot be read.
inline QByteArray read_all(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// Readable and writable by its owner and no one else (mode 0600), as every settings file the
// program writes is.
inline bool owner_only(const QString &path)
{
    namespace fs = std::filesystem;
    std::error_code error;
    return fs::status(path.toStdString(), error).permissions() ==
           (fs::perms::owner_read | fs::perms::owner_write);
}
