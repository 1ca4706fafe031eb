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
// anywhere included, a number past the range of a double too), is nested deeper than
// max_json_depth, or is JSON but not an object.
//
// Numbers are kept as the service wrote them: as 64-bit integers, which show them as written
// (but "-0", which shows as "0"), and any other (a fraction, an exponent, an integer past 64 bits)
// as its text in a binary value, which JSON text cannot otherwise yield. value_text shows both as
// written; compare and compute with them only through it.
Json decode_answer(std::string_view body);

// The text shown for a value: a string as its own text, anything else as compact JSON with the
// numbers as the service wrote them, escaped as escape_text does (core/display_text.h), so that it
// is always one line that renders as it reads.
std::string value_text(const Json &value);

// value_text(value) appended to out.
void append_value_text(std::string &out, const Json &value);

} // namespace core
