// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include "core/display_text.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace core {

using Json = nlohmann::ordered_json;

// Deepest nesting of arrays and objects that an answer may have.
inline constexpr int max_json_depth = 64;

// Decodes an answer body as one JSON object, keeping the order of its members. Throws
// std::runtime_error with the decoder's description when the body is not JSON, is nested deeper
// than max_json_depth, or is JSON but not an object.
Json decode_answer(std::string_view body);

// The text shown for a value: a string as its own text, anything else as compact JSON. Control
// characters and every character that renders as nothing (default-ignorable code points, the
// bidirectional-formatting ones among them) are shown escaped ("\n", "\u202e", "\u200b"), so the
// text is always one line that renders as it reads.
std::string value_text(const Json &value);

// Keys up to this display width line up their values; a wider key does not widen the column.
inline constexpr std::size_t widest_aligned_key = 40;

// The two-column table of an object's members, in order: the keys padded with spaces to the widest
// key's display width (of the keys no wider than widest_aligned_key), two spaces, the value text;
// rows joined by "\n", with no line break after the last row. The empty object gives the empty
// text.
std::string result_table(const Json &object);

} // namespace core
