// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "save_file.h"

#include "core/replace_file.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

void save_file(const QString &path, std::string_view bytes)
{
    // stat and access below check the name write_target gives, the one replace_file writes, not
    // path as typed.
    const std::string target = core::write_target(QFile::encodeName(path).toStdString());
    // Stays empty when nothing has the name yet, so replace_file gets no bits to keep.
    std::optional<unsigned> mode;
    struct stat status = {};
    if (::stat(target.c_str(), &status) == 0) {
        if (!S_ISREG(status.st_mode))
            throw std::runtime_error(S_ISDIR(status.st_mode) ? std::strerror(EISDIR)
                                                             : "the name is taken by something "
                                                               "that is not a file");
        // Replaced only where it could be written, and with its permission bits.
        if (::access(target.c_str(), W_OK) != 0)
            throw std::runtime_error(std::strerror(errno));
        // Only the permission bits: 0100644 becomes 0644. Setuid, setgid and sticky bits (07000)
        // are not carried over.
        mode = status.st_mode & 0777;
    }
    core::replace_file(target, bytes, mode);
}
