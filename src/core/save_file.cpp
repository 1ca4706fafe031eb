// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "core/save_file.h"

#include <QFileInfo>
#include <QSaveFile>
#include <QScopeGuard>

#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace core {

namespace {

std::string folder_of(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The file a write to path reaches: path, or where its symbolic links lead, each followed only as
// save_file's rule allows, and a relative one from the link's own folder, as the kernel follows it.
// A link to a name that does not exist yet leads to that name.
std::string write_target(std::string path)
{
    for (int links = 0;; ++links) {
        struct stat link = {};
        if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode))
            return path;
        if (links == 40)
            throw SaveError(SaveError::Step::Open, std::strerror(ELOOP));
        const std::string folder = folder_of(path);
        struct stat shared = {};
        if (::stat(folder.c_str(), &shared) == 0 && (shared.st_mode & S_ISVTX) &&
            (shared.st_mode & S_IWOTH) && link.st_uid != ::geteuid() &&
            link.st_uid != shared.st_uid)
            throw SaveError(SaveError::Step::Open,
                            "the name is a symbolic link that another user "
                            "made in a shared folder, so it is not followed");
        char target[PATH_MAX];
        const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
        if (length < 0 || std::size_t(length) == sizeof target)
            throw SaveError(SaveError::Step::Open,
                            std::strerror(length < 0 ? errno : ENAMETOOLONG));
        path = target[0] == '/' ? std::string(target, std::size_t(length))
                                : folder + "/" + std::string(target, std::size_t(length));
    }
}

} // namespace

void save_file(const QString &path, std::string_view bytes,
               std::optional<QFileDevice::Permissions> mode)
{
    using Step = SaveError::Step;
    const std::string real = write_target(QFile::encodeName(path).toStdString());
    // Qt is given the folder as an open descriptor's name, which holds no link and no "..": Qt
    // would follow them by their text, not as the kernel does, and a name that is not UTF-8 is
    // no QString.
    const std::string folder_path = folder_of(real);
    const auto slash = real.rfind('/');
    const std::string name = slash == std::string::npos ? real : real.substr(slash + 1);
    const int folder = ::open(folder_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        throw SaveError(Step::Create, std::strerror(errno), folder_path);
    const auto close_folder = qScopeGuard([folder] { ::close(folder); });
    const QString target = QStringLiteral("/proc/self/fd/%1/").arg(folder) +
                           QFile::decodeName(QByteArray::fromStdString(name));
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
        throw SaveError(Step::Create, file.errorString().toStdString(), folder_path);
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
