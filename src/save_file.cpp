// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "save_file.h"

#include <QFile>
#include <QSaveFile>

#include <stdexcept>

void save_file(const QString &path, std::string_view bytes)
{
    const auto fail = [](const QFileDevice &file) {
        throw std::runtime_error(file.errorString().toStdString());
    };
    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    // Unbuffered: QSaveFile::commit() ignores a failure of its final flush and would rename a
    // short file over the old one.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        fail(file);
    // A short write reports no error; writing the rest again brings back the reason.
    for (qint64 done = 0; done < qint64(bytes.size());) {
        const qint64 written = file.write(bytes.data() + done, qint64(bytes.size()) - done);
        if (written <= 0)
            fail(file);
        done += written;
    }
    if (!file.commit())
        fail(file);
}
