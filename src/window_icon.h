// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include <QIcon>
#include <QString>

// The window icon read from the PNG file at path. A file that is absent, unreadable, damaged, not
// a PNG or larger than any icon needs (1024 pixels a side) gives a null icon, and nothing is said
// about it: no message, nothing on standard error.
QIcon window_icon(const QString &path);
