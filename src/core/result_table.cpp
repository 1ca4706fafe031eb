// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "core/result_table.h"

#include "core/display_text.h"

#include <utf8proc.h>

#include <algorithm>
#include <stdexcept>

namespace core {

namespace {

bool plain_ascii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x20 && byte < 0x7f;
    });
}

// Whether the UTF-8 text holds a right-to-left letter (Hebrew, Arabic and the like).
bool right_to_left(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        utf8proc_int32_t c = -1;
        const auto used =
            utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t *>(text.data() + i),
                             static_cast<utf8proc_ssize_t>(text.size() - i), &c);
        if (used <= 0) {
            ++i;
            continue;
        }
        const auto bidi = utf8proc_get_property(c)->bidi_class;
        if (bidi == UTF8PROC_BIDI_CLASS_R || bidi == UTF8PROC_BIDI_CLASS_AL)
            return true;
        i += static_cast<std::size_t>(used);
    }
    return false;
}

} // namespace

std::string isolated_cell(std::string text)
{
    return right_to_left(text) ? "\u2068" + text + "\u2069" : text;
}

std::size_t key_width(std::string_view key)
{
    return plain_ascii(key) ? key.size() : display_width(escape_text(key));
}

std::size_t key_column(const Json &object)
{
    const auto &members = object.get_ref<const Json::object_t &>();
    const std::size_t aligned = widest_aligned_key(members.size());
    std::size_t widest = 0;
    for (const auto &member : members) {
        const std::size_t width = key_width(member.first);
        if (width <= aligned)
            widest = std::max(widest, width);
    }
    return widest;
}

std::string result_table(const Json &object, Cells cells)
{
    if (!object.is_object())
        throw std::invalid_argument("result_table needs a JSON object");

    // Two passes over the members, the first for the widest key (key_column), so that no row is
    // kept apart from the table: each member is escaped straight into it. A key wider than the
    // table can pad every row to does not widen the column; it is shown whole, with the two spaces
    // after it.
    const auto &members = object.get_ref<const Json::object_t &>();
    const std::size_t widest = cells == Cells::Plain ? key_column(object) : 0;

    const bool isolated = cells == Cells::Isolated;
    constexpr std::string_view open = "\u2068", close = "\u2069";
    std::string table;
    table.reserve(members.size() * (widest + 16));
    std::size_t row = 0;
    for (const auto &[key, value] : members) {
        if (row > 0)
            table += '\n';
        const bool isolate_key = isolated && right_to_left(key);
        if (isolate_key)
            table += open;
        append_escaped_text(table, key);
        if (isolate_key)
            table += close;
        if (isolated)
            table += '\t';
        else
            table.append(widest - std::min(widest, key_width(key)) + 2, ' ');
        const std::size_t value_at = table.size();
        append_value_text(table, value);
        if (isolated && right_to_left(std::string_view(table).substr(value_at))) {
            table.insert(value_at, open);
            table += close;
        }
        ++row;
    }
    return table;
}

} // namespace core
