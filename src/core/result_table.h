// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include "core/answer.h"

#include <cstddef>
#include <string>
#include <vector>

namespace core {

// The spaces that padding the key column may add to a table in all, so that the table of an
// answer (at most 1 MiB) stays within a small multiple of it.
inline constexpr std::size_t max_key_padding = std::size_t(1) << 20;

// One cell as shown: its escaped text, its width in terminal columns, whether it is all ASCII
// (drawn by a fixed-pitch font alone), and whether it holds right-to-left letters.
struct Cell
{
    std::string text;
    std::size_t columns = 0;
    bool ascii = true;
    bool right_to_left = false;
};

struct Row
{
    Cell key;
    Cell value;
};

// The two-column table of an object's members, in order, for the pane, the clipboard and the PDF.
// The key column is as wide as the widest key no wider than max_key_padding / rows, so padding
// stays within max_key_padding; a wider key is followed by two spaces alone.
struct Table
{
    std::vector<Row> rows;
    std::size_t key_column = 0;

    // Whether the row's key fits the key column, so that its value lines up.
    bool aligned(const Row &row) const { return row.key.columns <= key_column; }
    // The spaces after the row's key in the plain table.
    std::size_t padding(const Row &row) const;
    // Keys padded with spaces, two spaces, values; rows joined by "\n", none after the last.
    std::string plain_text() const;
};

// Throws std::invalid_argument when the value is not an object.
Table result_table(const Json &object);

} // namespace core
