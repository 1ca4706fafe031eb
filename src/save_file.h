// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include <QString>

#include <string_view>

// Replaces the file at path with bytes in one step (core::replace_file): the new file has no name
// until it is whole on disk and is then renamed over the old one, so a failure at any point (a
// full disk, a file size limit) leaves the old file whole, whatever the length of its name. A
// replaced file keeps its permission bits; a new one gets 0666 less the umask. A symbolic link
// is written through, unless it is another user's in a shared sticky folder
// (core::write_target). A folder that cannot take a new file is a failure. Throws
// std::runtime_error with the reason.
void save_file(const QString &path, std::string_view bytes);
