// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include "core/answer.h"

#include <cstddef>
#include <string>

namespace core {

// Keys up to this display width line up their values; a wider key does not widen the column.
inline constexpr std::size_t widest_aligned_key = 40;

// The two-column table of an object's members, in order: the keys padded with spaces to the widest
// key's display width (of the keys no wider than widest_aligned_key), two spaces, the value text;
// rows joined by "\n", with no line break after the last row. The empty object gives the empty
// text.
std::string result_table(const Json &object);

} // namespace core
