// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include <QFileDevice>
#include <QString>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace core {

// Why save_file failed: the file there may not be replaced, no new file can be made in its
// folder (which folder names, as the links led to it), or the new file could not be written or
// put in place. The text is the reason.
struct SaveError : std::runtime_error
{
    enum class Step { Open, Create, Write };
    SaveError(Step step, const std::string &reason, std::string folder = {})
        : std::runtime_error(reason), step(step), folder(std::move(folder))
    {}
    Step step;
    std::string folder;
};

// Puts bytes at path in one step through QSaveFile: the new file is on disk before it is renamed
// over the old one, so a failure leaves the old file whole. A symbolic link is written through,
// but in a sticky folder others may write in (/tmp) only this user's or the folder owner's, as
// Linux follows links with fs.protected_symlinks set. mode: the new file's permissions; none:
// the old file's, or 0666 less the umask. Throws SaveError.
void save_file(const QString &path, std::string_view bytes,
               std::optional<QFileDevice::Permissions> mode = {});

} // namespace core
