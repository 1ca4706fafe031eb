// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "core/save_file.h"

#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace core {

namespace {

// The file a write to path reaches: path, or where its symbolic links lead, each followed only as
// save_file's rule allows. A link to a name that does not exist yet leads to that name.
QString write_target(const QString &path)
{
    QFileInfo file(path);
    for (int links = 0; file.isSymLink(); ++links) {
        if (links == 40)
            throw SaveError(SaveError::Step::Open, std::strerror(ELOOP));
        struct stat link = {};
        struct stat folder = {};
        if (::lstat(QFile::encodeName(file.filePath()).constData(), &link) == 0 &&
            ::stat(QFile::encodeName(file.path()).constData(), &folder) == 0 &&
            (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH) &&
            link.st_uid != ::geteuid() && link.st_uid != folder.st_uid)
            throw SaveError(SaveError::Step::Open,
                            "the name is a symbolic link that another user "
                            "made in a shared folder, so it is not followed");
        file.setFile(file.symLinkTarget());
    }
    return file.filePath();
}

} // namespace

void save_file(const QString &path, std::string_view bytes,
               std::optional<QFileDevice::Permissions> mode)
{
    using Step = SaveError::Step;
    const QString target = write_target(path);
    const QFileInfo old(target);
    if (old.exists()) {
        if (old.isDir())
            throw SaveError(Step::Open, std::strerror(EISDIR));
        if (!old.isFile())
            throw SaveError(Step::Open, "the name is taken by something that is not a file");
        if (::access(QFile::encodeName(target).constData(), W_OK) != 0)
            throw SaveError(Step::Open, std::strerror(errno));
        // The new file is named with 7 bytes more before the rename, and Qt gives no reason
        // when that name is too long.
        if (QFile::encodeName(old.fileName()).size() > 248)
            throw SaveError(Step::Open, "the name is longer than 248 bytes, too long for the file "
                                        "to be replaced in one step");
    }
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw SaveError(Step::Create, file.errorString().toStdString());
    // A file system without Unix modes (FAT) refuses or ignores this; its files are then as
    // private as its mount makes them.
    if (mode)
        file.setPermissions(*mode);
    // A short write has no reason of its own; writing the rest gives it.
    while (!bytes.empty()) {
        const qint64 written = file.write(bytes.data(), qint64(bytes.size()));
        if (written < 0)
            throw SaveError(Step::Write, file.errorString().toStdString());
        bytes.remove_prefix(std::size_t(written));
    }
    // commit() syncs too, but renames even when the disk does not confirm the write.
    if (::fdatasync(file.handle()) != 0)
        throw SaveError(Step::Write, std::strerror(errno));
    if (!file.commit())
        throw SaveError(Step::Write, file.errorString().toStdString());
}

} // namespace core
