// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include <QString>

#include <string_view>

struct SaveOptions
{
    bool owner_only = false;            // mode 0600: the file holds a secret
    bool direct_write_fallback = false; // write in place where no temporary file can be made
};

// Replaces the file at path with bytes in one step: a new file is written and renamed over the old
// one, so a failure at any point (a full disk, a file size limit) leaves the old file whole. Throws
// std::runtime_error with the file system's reason.
void save_file(const QString &path, std::string_view bytes, SaveOptions options = {});
