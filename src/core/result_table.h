// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include "core/answer.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace core {

// The spaces that padding the key column may add to a table in all: an answer's body is at most
// this large, so the table stays within a small multiple of it.
inline constexpr std::size_t max_key_padding = std::size_t(1) << 20;

// The widest key that lines up its value in a table of that many members: every row may be
// padded to it within max_key_padding.
constexpr std::size_t widest_aligned_key(std::size_t members)
{
    return members == 0 ? max_key_padding : max_key_padding / members;
}

// How the cells are written: as plain text, padded with spaces; or for a pane that places the
// value column itself, key and value apart by one tab, and each key and value that holds
// right-to-left text wrapped in a first-strong isolate (U+2068 ... U+2069), so that a row laid out
// left to right keeps its key on the left whatever script a cell is in, and text inside a cell
// keeps its own direction. Other cells need none: the answer's own direction controls and tabs
// are escaped.
enum class Cells { Plain, Isolated };

// The cell's text in a first-strong isolate of its own where it holds right-to-left text, as the
// pane's cells are (Cells::Isolated); for the PDF's lines.
std::string isolated_cell(std::string text);

// The display width of a key as the table shows it, escaped.
std::size_t key_width(std::string_view key);

// The key column's width: the widest key's display width, of the keys no wider than
// widest_aligned_key(members).
std::size_t key_column(const Json &object);

// The two-column table of an object's members, in order: the keys padded with spaces to
// key_column(), two spaces, the value text; rows joined by "\n", with no line break after the last
// row. A wider key is followed by the two spaces alone. The empty object gives the empty text.
// Cells::Isolated puts one tab in place of each row's spaces.
std::string result_table(const Json &object, Cells cells = Cells::Plain);

} // namespace core
