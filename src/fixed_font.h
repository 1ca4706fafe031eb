// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include <QFont>

// A font whose characters all have one width, for text laid out in columns: font itself where it
// is fixed-pitch, else a monospace family at its size. A desktop may name a proportional font as
// its fixed one.
QFont fixed_pitch_font(const QFont &font);
