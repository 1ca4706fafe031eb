#pragma once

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
// characters and bidirectional-formatting characters are shown escaped ("\n", "\u202e"), so the
// text is always one line that renders as it reads.
std::string value_text(const Json &value);

// Key or value text with control and bidirectional-formatting characters escaped, as above.
std::string escape_text(std::string_view text);

// The number of terminal columns the UTF-8 text takes (wide East Asian characters count two,
// combining marks none).
std::size_t display_width(std::string_view text);

// The two-column table of an object's members, in order: the keys padded with spaces to the widest
// key's display width, two spaces, the value text; rows joined by "\n", with no line break after
// the last row. The empty object gives the empty text.
std::string result_table(const Json &object);

} // namespace core
