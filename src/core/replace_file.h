// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace core {

// Why replace_file failed: no new file could be made in the folder, or it could not be written
// or put in place. The text is the file system's reason.
struct ReplaceError : std::runtime_error
{
    enum class Step { Create, Write };
    ReplaceError(Step step, int error);
    Step step;
    int error;
};

// Puts bytes at path in one step, replacing the file there or making a new one: they go into a
// file of the folder's own that has no name while it is written (O_TMPFILE; a file with a short
// hidden name where the file system has no unnamed files), which is named only once it is whole
// on disk, and renamed over the old file. A kill or a failure at any point leaves the old file
// whole and, but for the instant between naming and renaming, no new file behind. mode: the new
// file's permission bits; none: 0666 less the umask. path names the file itself, not a link.
// Throws ReplaceError.
void replace_file(const std::string &path, std::string_view bytes, std::optional<unsigned> mode);

// Removes the files that replace_file left beside path when it was killed between naming its new
// file and renaming it, or on a file system without unnamed files: hidden names of its own form,
// regular files of this user. Safe only while no other replace_file of path runs.
void remove_stale_new_files(const std::string &path);

// The file a write to path reaches: path, or where its symbolic links lead, each followed as
// Linux follows one with fs.protected_symlinks set. A link in a sticky folder that others may
// write in (such as /tmp) is refused unless it is this user's or the folder owner's: the text
// says so. A link to a name that does not exist yet leads to that name.
std::string write_target(const std::string &path);

} // namespace core
