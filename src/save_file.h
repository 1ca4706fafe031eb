// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include <QString>

#include <string_view>

// Replaces the file at path with bytes in one step: a new file is written beside it and renamed
// over the old one, so a failure at any point (a full disk, a file size limit) leaves the old file
// whole. A folder that cannot take a new file is a failure. Throws std::runtime_error with the
// file system's reason.
void save_file(const QString &path, std::string_view bytes);
