// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "core/result_table.h"

#include "core/display_text.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace core {

namespace {

bool plain_ascii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x20 && byte < 0x7f;
    });
}

// The display width of a key as the table shows it, escaped.
std::size_t key_width(std::string_view key)
{
    return plain_ascii(key) ? key.size() : display_width(escape_text(key));
}

} // namespace

std::string result_table(const Json &object, Cells cells)
{
    if (!object.is_object())
        throw std::invalid_argument("result_table needs a JSON object");

    // Two passes over the members, the first for the widest key, so that no row is kept apart
    // from the table: each member is escaped straight into it. A key wider than the table can
    // pad every row to does not widen the column; it is shown whole, with the two spaces after it.
    const auto &members = object.get_ref<const Json::object_t &>();
    const std::size_t aligned = widest_aligned_key(members.size());
    std::vector<std::size_t> widths;
    widths.reserve(members.size());
    std::size_t widest = 0;
    for (const auto &member : members) {
        widths.push_back(key_width(member.first));
        if (widths.back() <= aligned)
            widest = std::max(widest, widths.back());
    }

    const bool isolated = cells == Cells::Isolated;
    constexpr std::string_view open = "\u2068", close = "\u2069";
    std::string table;
    table.reserve(members.size() * (widest + 16));
    std::size_t row = 0;
    for (const auto &[key, value] : members) {
        if (row > 0)
            table += '\n';
        if (isolated)
            table += open;
        append_escaped_text(table, key);
        if (isolated)
            table += close;
        table.append(widest - std::min(widest, widths[row]) + 2, ' ');
        if (isolated)
            table += open;
        append_value_text(table, value);
        if (isolated)
            table += close;
        ++row;
    }
    return table;
}

} // namespace core
