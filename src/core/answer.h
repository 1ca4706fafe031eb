// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace core {

using Json = nlohmann::ordered_json;

// Deepest nesting of arrays and objects that an answer may have.
inline constexpr int max_json_depth = 64;

// Decodes an answer body, the whole of it, as one JSON object, keeping the order of its members.
// Throws std::runtime_error with the decoder's description when the body is not JSON (a NUL byte
// included, a number past a double's range too), is nested deeper than max_json_depth, or is not
// an object. A number is kept as a 64-bit integer, or else as its text in a binary value, so that
// value_text shows it as the service wrote it ("-0" shows as "0").
Json decode_answer(std::string_view body);

// The text shown for a value: a string as its own text, anything else as compact JSON with the
// numbers as the service wrote them, escaped as escape_text does (core/display_text.h), so that it
// is always one line that renders as it reads.
std::string value_text(const Json &value);

// value_text(value) appended to out.
void append_value_text(std::string &out, const Json &value);

} // namespace core
