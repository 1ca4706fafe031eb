// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "support/work_dir.h"

#include <QDir>
#include <QFile>
#include <QtTest>

// If the temporary directory cannot be made, QVERIFY2 returns from the constructor at once, so no
// files are made and the working directory is left as it was.
WorkDir::WorkDir(const QByteArray &conf, const QString &parent)
    : dir_(QDir(parent.isEmpty() ? QDir::tempPath() : parent).filePath("vardelle-test-XXXXXX")),
      previous_(QDir::currentPath())
{
    QVERIFY2(dir_.isValid(), qPrintable(dir_.errorString()));
    QDir(dir_.path()).mkpath("files");
    write_conf(conf);
    QFile::copy(QStringLiteral(VARDELLE_SOURCE_DIR "/files/nuevo-logo-3.png"),
                dir_.filePath("files/nuevo-logo-3.png"));
    QDir::setCurrent(dir_.path());
}

WorkDir::~WorkDir()
{
    QDir::setCurrent(previous_);
}

QByteArray WorkDir::conf() const
{
    QFile file(conf_path());
    // A missing or unreadable file reads as an empty array, not as a failure.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WorkDir::write_conf(const QByteArray &bytes) const
{
    QFile file(conf_path());
    // Truncate lets shorter settings replace longer ones whole.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}
