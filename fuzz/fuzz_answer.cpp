// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

// An answer body from the service: decoded, shown as the table and as the PDF's lines. Whatever
// the body holds, one member is one row, every text is valid UTF-8, and no bidi override is left
// raw to reorder what is shown; a refusal is a readable one-line message. The whole body is the
// answer, and numbers show as the service wrote them, meaning what the parser reads in them; a
// syntax error is told in the parser's words.
#include "checks.h"
#include "core/answer.h"
#include "core/display_text.h"
#include "core/json_numbers.h"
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

// Each number of the decoded answer shows as a number of the body, one that the parser reads as
// the same value; the parser's own reading of the body's twin is the oracle.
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
        // Past a double's range, the twin holds another number in its place.
        const std::string text = core::value_text(decoded);
        fuzz::check(body.find(text) != std::string_view::npos, "number not shown as written");
        fuzz::check(core::past_double_range(text) || nlohmann::ordered_json::parse(text) == parsed,
                    "number shown as another value");
    } else {
        fuzz::check(decoded == parsed, "decoded value differs from the parser's");
    }
}

// The body as the parser can read it all: each number past a double's range, which it refuses,
// written as its sign and first digit, an "e" and zeros. That is a number in range of the same
// length, which ends as every number with an exponent does, so the twin is JSON where the body
// is and fails where the body fails, and the parser quotes it at the same places.
std::string twin_of(std::string_view body)
{
    std::string twin(body);
    core::JsonNumbers numbers(body);
    for (auto number = numbers.next(); !number.empty(); number = numbers.next()) {
        if (!core::past_double_range(number))
            continue;
        const auto at = static_cast<std::size_t>(number.data() - body.data());
        const std::size_t kept = number.starts_with('-') ? 2 : 1;
        twin[at + kept] = 'e';
        std::fill_n(twin.begin() + static_cast<std::ptrdiff_t>(at + kept + 1),
                    number.size() - kept - 1, '0');
    }
    return twin;
}

bool is_number_char(char c)
{
    return (c >= '0' && c <= '9') || c == 'e' || c == 'E' || c == '.' || c == '+' || c == '-';
}

// The text with the column of "at line 1, column 8: " left out.
std::string without_column(std::string_view text)
{
    const auto column = text.find(", column ");
    const auto colon = text.find(": ", column);
    if (column == std::string_view::npos || colon == std::string_view::npos)
        return std::string(text);
    return std::string(text.substr(0, column)).append(text.substr(colon));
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
    const std::string table = core::result_table(answer);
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
        if (core::display_width(key_text) > core::widest_aligned_key(answer.size())) {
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

    // The parser alone ends its input at a NUL byte and refuses numbers past a double's range;
    // its reading of the twin, where no number is past that range, is the oracle.
    const bool has_nul = body.find('\0') != std::string_view::npos;
    const std::string twin = twin_of(body);
    std::optional<nlohmann::ordered_json> parsed;
    bool out_of_range = false;
    std::string parser_says; // the parser's own words for a syntax error, without its prefix
    try {
        parsed = nlohmann::ordered_json::parse(twin);
    } catch (const nlohmann::ordered_json::out_of_range &) {
        out_of_range = true;
    } catch (const nlohmann::ordered_json::parse_error &error) {
        parser_says = error.what();
        parser_says.erase(0, parser_says.find("] ") + 2);
    } catch (const nlohmann::ordered_json::exception &) {
    }
    fuzz::check(!out_of_range, "a number past a double's range was not found in the body");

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
        // A syntax error is told as the parser tells it of the twin, but that its quote holds
        // the body's numbers where the twin's stand. Where the parser stopped before a line break
        // it may name column 0 of the line, and the column of the line break is as good.
        const std::string told = core::escape_text(parser_says);
        if (!has_nul && !parser_says.empty() && !message.starts_with("the answer is nested") &&
            told.size() <= 240) { // not cut
            const bool any_column = told.find(", column 0: ") != std::string::npos;
            const std::string expected = any_column ? without_column(told) : told;
            const std::string ours = any_column ? without_column(message) : std::string(message);
            // Only in the quote may a number's characters differ.
            const std::size_t quote = expected.find("last read: '");
            fuzz::check(ours.size() == expected.size() &&
                            ours.compare(0, quote, expected, 0, quote) == 0,
                        "syntax error told otherwise than the parser tells it");
            for (std::size_t i = 0; i < ours.size(); ++i)
                fuzz::check(ours[i] == expected[i] ||
                                (is_number_char(ours[i]) && is_number_char(expected[i])),
                            "syntax error told otherwise than the parser tells it");
        }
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
