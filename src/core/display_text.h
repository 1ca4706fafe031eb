// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace core {

// The character at the start of the UTF-8 text and its length in bytes; -1 and a length of 1 for
// a byte that starts none (strictly: no overlong form, surrogate or code point past U+10FFFF).
std::int32_t next_character(std::string_view text, std::size_t &length);

bool is_valid_utf8(std::string_view text);

// Unicode's Default_Ignorable_Code_Point, which renders as nothing (zero-width spaces, the
// byte-order mark, direction marks, variation selectors, tags), unassigned ones included.
bool is_default_ignorable(std::int32_t c);

// Whether the text holds a right-to-left letter (Hebrew, Arabic and the like).
bool has_right_to_left(std::string_view text);

// The text with control characters, line and paragraph separators and every character that
// renders as nothing written out as JSON writes them ("\n", "\u202e", "\u200b"), so that it is one
// line that renders as it reads; also, where shown is given, each character it returns false for.
// Bytes that are not UTF-8 become U+FFFD.
std::string escape_text(std::string_view text,
                        const std::function<bool(std::int32_t)> &shown = nullptr);

// escape_text(text) appended to out.
void append_escaped_text(std::string &out, std::string_view text);

// Which end of a long text a quote keeps.
enum class Keep { Start, End };

// Outside text (the service's words, a typed address, a name or path) as a message quotes it:
// escaped, and past max_bytes cut between escaped characters, with "…" where the cut is.
std::string quote_text(std::string_view text, std::size_t max_bytes, Keep keep = Keep::Start);

// The number of terminal columns the text takes (wide East Asian characters count two,
// combining marks none).
std::size_t display_width(std::string_view text);

} // namespace core
