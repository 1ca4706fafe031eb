// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A temporary working directory holding files/conf.ini and the icon, made current for the life of
// the object; the previous working directory comes back after. It is made in the parent folder
// when one is given, else in the temporary folder.
class WorkDir
{
public:
    explicit WorkDir(const QByteArray &conf = "[token]\nid = \nuse = False\n",
                     const QString &parent = QString());
    ~WorkDir();
    WorkDir(const WorkDir &) = delete;
    WorkDir &operator=(const WorkDir &) = delete;

    QString path() const { return dir_.path(); }
    QString conf_path() const { return dir_.filePath("files/conf.ini"); }
    QByteArray conf() const; // the settings file's bytes as they are now
    void write_conf(const QByteArray &bytes) const;

private:
    QTemporaryDir dir_;
    QString previous_;
};
