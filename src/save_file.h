// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include <QString>

#include <string_view>

struct SaveOptions
{
    // Mode 0600, the file holds a secret: set before the bytes are written, and a finished file
    // that others may still read is a failure.
    bool owner_only = false;
    // Where no new file can be made beside it (a folder the user may not write to), the file is
    // written in place instead, and a failure there can leave it short.
    bool direct_write_fallback = false;
};

// Replaces the file at path with bytes: a new file is written beside it and renamed over the old
// one, so a failure at any point (a full disk, a file size limit) leaves the old file whole, but
// for the in-place fallback above. Throws std::runtime_error with the file system's reason.
void save_file(const QString &path, std::string_view bytes, SaveOptions options = {});
