// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "core/result_table.h"

#include "core/display_text.h"

#include <algorithm>
#include <stdexcept>

namespace core {

namespace {

// A cell of bytes all below 0x80 is as many columns wide as it has bytes, so display_width and the
// right-to-left check run only on other text.
Cell make_cell(std::string text)
{
    Cell cell;
    cell.ascii = std::all_of(text.begin(), text.end(),
                             [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    cell.columns = cell.ascii ? text.size() : display_width(text);
    cell.right_to_left = !cell.ascii && has_right_to_left(text);
    cell.text = std::move(text);
    return cell;
}

} // namespace

std::size_t Table::padding(const Row &row) const
{
    // Pads each key out to key_column plus two spaces; min stops the subtraction going below zero,
    // so a key wider than key_column gets just two. Example: key_column 10, key of 4 columns, 8
    // spaces.
    return key_column - std::min(key_column, row.key.columns) + 2;
}

std::string Table::plain_text() const
{
    std::size_t size = 0;
    // Counts one line break per row, one more than the text uses.
    for (const Row &row : rows)
        size += row.key.text.size() + padding(row) + row.value.text.size() + 1;
    std::string text;
    text.reserve(size);
    for (const Row &row : rows) {
        // Breaks go only between rows, so the text has no trailing newline.
        if (&row != &rows.front())
            text += '\n';
        text += row.key.text;
        text.append(padding(row), ' ');
        text += row.value.text;
    }
    return text;
}

Table result_table(const Json &object)
{
    if (!object.is_object())
        throw std::invalid_argument("result_table needs a JSON object");
    const auto &members = object.get_ref<const Json::object_t &>();
    Table table;
    table.rows.reserve(members.size());
    for (const auto &[key, value] : members)
        table.rows.push_back({make_cell(escape_text(key)), make_cell(value_text(value))});
    // A key wider than max_key_padding divided by the member count does not widen the column; with
    // no members the divisor is 1.
    const std::size_t widest_aligned = max_key_padding / std::max<std::size_t>(members.size(), 1);
    for (const Row &row : table.rows) {
        if (row.key.columns <= widest_aligned)
            table.key_column = std::max(table.key_column, row.key.columns);
    }
    return table;
}

} // namespace core
