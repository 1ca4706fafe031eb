// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "save_file.h"

#include <QFile>
#include <QSaveFile>

#include <stdexcept>

void save_file(const QString &path, std::string_view bytes, SaveOptions options)
{
    const auto fail = [](const QFileDevice &file) {
        throw std::runtime_error(file.errorString().toStdString());
    };
    QSaveFile file(path);
    file.setDirectWriteFallback(options.direct_write_fallback);
    // Unbuffered: QSaveFile::commit() ignores a failure of its final flush and would rename a
    // short file over the old one.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        fail(file);
    const auto owner_only = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // Narrowed before the secret is written. Where this fails (the file is written in place, and
    // another user owns it), the content is still written, so nothing is lost, and the check on
    // the finished file below reports it.
    if (options.owner_only)
        file.setPermissions(owner_only);
    // A short write reports no error; writing the rest again brings back the reason.
    for (qint64 done = 0; done < qint64(bytes.size());) {
        const qint64 written = file.write(bytes.data() + done, qint64(bytes.size()) - done);
        if (written <= 0)
            fail(file);
        done += written;
    }
    if (!file.commit())
        fail(file);
    // Where the file was written in place, it kept its old mode. A file that others may still
    // read is a failure, with the system's reason.
    if (options.owner_only) {
        QFile written(path);
        if (!written.setPermissions(owner_only))
            fail(written);
    }
}
