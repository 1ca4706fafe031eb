// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace core {

// Unicode's Default_Ignorable_Code_Point: characters that render as nothing (zero-width spaces and
// joiners, the soft hyphen, the byte-order mark, direction marks, variation selectors, tags).
// utf8proc flags the assigned ones; the property also holds code points not yet assigned, kept for
// more such characters, which fonts already draw as nothing.
bool is_default_ignorable(std::int32_t c);

// The text with control characters and every character that renders as nothing (default-ignorable
// code points, the bidirectional-formatting ones among them) escaped as JSON writes them ("\n",
// "\u202e", "\u200b"), so that it is always one line that renders as it reads. Bytes that are not
// UTF-8 become U+FFFD.
std::string escape_text(std::string_view text);

// escape_text(text) appended to out.
void append_escaped_text(std::string &out, std::string_view text);

// Which end of a long text a quote keeps.
enum class Keep { Start, End };

// Outside text (the service's words, a typed address, a name or path from the settings file, a
// redirect's location) as a message quotes it: escaped as escape_text does, and past max_bytes cut
// between characters to at most max_bytes, with "…" where the cut is. A character's escaped form
// ("\u200b") is kept whole or left out; only the part of the text that can show is escaped.
std::string quote_text(std::string_view text, std::size_t max_bytes, Keep keep = Keep::Start);

// The number of terminal columns the UTF-8 text takes (wide East Asian characters count two,
// combining marks none).
std::size_t display_width(std::string_view text);

} // namespace core
