// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

// An answer body from the service: decoded, shown as the table and as the PDF's lines. Whatever
// the body holds, one member is one row, every text is valid UTF-8, and no bidi override is left
// raw to reorder what is shown; a refusal is a readable one-line message. The whole body is the
// answer, and numbers show as the service wrote them, meaning what the parser reads in them; a
// body that the parser refuses is told in the parser's words.
#include "checks.h"
#include "core/answer.h"
#include "core/display_text.h"
#include "core/result_table.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

using core::Json;

// One line of shown text: valid UTF-8, no control character or line break, no bidi override.
void check_line(std::string_view text, const char *what)
{
    fuzz::check(fuzz::is_valid_utf8(text), what);
    fuzz::check(!fuzz::any_code_point(text, fuzz::is_control_or_break), what);
    fuzz::check(!fuzz::any_code_point(text, fuzz::is_bidi_override), what);
}

int nesting(const Json &value)
{
    int deepest = 0;
    if (value.is_array() || value.is_object()) {
        for (const Json &inner : value)
            deepest = std::max(deepest, nesting(inner));
        ++deepest;
    }
    return deepest;
}

// The decoded answer is the parser's own reading of the body, but that each number shows as a
// number of the body, one that the parser reads as the same value.
void check_numbers(const Json &decoded, const nlohmann::ordered_json &parsed, std::string_view body)
{
    fuzz::check(decoded.is_structured() == parsed.is_structured() &&
                    decoded.is_string() == parsed.is_string() &&
                    (decoded.is_number() || decoded.is_binary()) == parsed.is_number(),
                "decoded value is of another kind than the parser's");
    if (decoded.is_object()) {
        fuzz::check(decoded.size() == parsed.size(), "decoded object has other members");
        auto member = parsed.begin();
        for (auto it = decoded.begin(); it != decoded.end(); ++it, ++member) {
            fuzz::check(it.key() == member.key(), "decoded object has other keys");
            check_numbers(it.value(), member.value(), body);
        }
    } else if (decoded.is_array()) {
        fuzz::check(decoded.size() == parsed.size(), "decoded array has other elements");
        for (std::size_t i = 0; i < decoded.size(); ++i)
            check_numbers(decoded[i], parsed[i], body);
    } else if (parsed.is_number()) {
        const std::string text = core::value_text(decoded);
        fuzz::check(body.find(text) != std::string_view::npos, "number not shown as written");
        fuzz::check(nlohmann::ordered_json::parse(text) == parsed, "number shown as another value");
    } else {
        fuzz::check(decoded == parsed, "decoded value differs from the parser's");
    }
}

std::vector<std::string_view> split_rows(std::string_view table)
{
    std::vector<std::string_view> rows;
    if (table.empty())
        return rows;
    for (;;) {
        const auto end = table.find('\n');
        rows.push_back(table.substr(0, end));
        if (end == std::string_view::npos)
            return rows;
        table.remove_prefix(end + 1);
    }
}

void check_table(const Json &answer)
{
    const std::string table = core::result_table(answer).plain_text();
    fuzz::check(fuzz::is_valid_utf8(table), "table is not valid UTF-8");
    fuzz::check(!fuzz::any_code_point(table, fuzz::is_bidi_override), "raw bidi override in table");
    fuzz::check(
        !fuzz::any_code_point(
            table, [](std::uint32_t c) { return c != '\n' && fuzz::is_control_or_break(c); }),
        "table holds a control character or line break other than between rows");
    const auto breaks = static_cast<std::size_t>(std::count(table.begin(), table.end(), '\n'));
    fuzz::check(breaks == (answer.empty() ? 0 : answer.size() - 1),
                "table line breaks differ from the number of members less one");

    const std::vector<std::string_view> rows = split_rows(table);
    fuzz::check(rows.size() == answer.size(), "table rows differ from the members");
    std::size_t i = 0;
    std::size_t value_column = 0;
    for (const auto &[key, value] : answer.items()) {
        const std::string key_text = core::escape_text(key);
        const std::string value_text = core::value_text(value);
        const std::string_view row = rows[i];
        fuzz::check(row.starts_with(key_text) && row.ends_with(value_text) &&
                        row.size() >= key_text.size() + 2 + value_text.size(),
                    "row is not its key, padding and value");
        const std::size_t column =
            core::display_width(row.substr(0, row.size() - value_text.size()));
        // Every value starts at the same display column, but after a key too wide to align.
        if (core::display_width(key_text) >
            core::max_key_padding / std::max<std::size_t>(answer.size(), 1)) {
            fuzz::check(column == core::display_width(key_text) + 2,
                        "a wide key's value does not follow it");
        } else {
            fuzz::check(value_column == 0 || column == value_column, "values are not aligned");
            value_column = column;
        }

        // The PDF writes one line of text per member.
        check_line(key_text + " - " + value_text, "PDF line is not one safe line");
        ++i;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view body(reinterpret_cast<const char *>(data), size);
    // Strings inside JSON are always valid UTF-8; the raw bytes reach the paths for invalid text.
    check_line(core::escape_text(body), "escaped raw bytes are not one safe line");
    fuzz::check(core::display_width(body) <= 2 * body.size(), "display width out of bounds");

    // The parser alone ends its input at a NUL byte; its reading of the body is the oracle.
    const bool has_nul = body.find('\0') != std::string_view::npos;
    std::optional<nlohmann::ordered_json> parsed;
    std::string parser_says; // the parser's own words for a refusal, without its prefix
    try {
        parsed = nlohmann::ordered_json::parse(body);
    } catch (const nlohmann::ordered_json::exception &error) {
        parser_says = error.what();
        parser_says.erase(0, parser_says.find("] ") + 2);
    }

    Json answer;
    try {
        answer = core::decode_answer(body);
    } catch (const std::runtime_error &error) {
        const std::string_view message = error.what();
        check_line(message, "refusal message is not one safe line");
        // Cut to 240 bytes, then an ellipsis.
        fuzz::check(message.size() <= 240 + 3, "refusal message is not cut");
        fuzz::check(has_nul || !parsed || message.find("not a JSON object") != message.npos ||
                        message.find("nested more than") != message.npos,
                    "JSON text refused for another reason than its kind or depth");
        // Refused by the parser: in its words, escaped, where they are not cut.
        const std::string told = core::escape_text(parser_says);
        if (!has_nul && !parsed && !message.starts_with("the answer is nested") &&
            told.size() <= 240)
            fuzz::check(message == told, "refusal told otherwise than the parser tells it");
        return 0;
    }
    fuzz::check(!has_nul, "body with a NUL byte accepted");
    fuzz::check(parsed.has_value(), "body accepted that the parser refuses");
    check_numbers(answer, *parsed, body);
    fuzz::check(answer.is_object(), "decoded answer is not an object");
    fuzz::check(nesting(answer) <= core::max_json_depth, "decoded answer is nested too deep");
    check_table(answer);
    return 0;
}
