// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "core/json_numbers.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace core {

namespace {

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// The decimal exponent of the number's first significant digit, roughly: above 0 for a number
// of magnitude 1 or more, at most 0 below. Saturates far past any double's range.
long long magnitude(std::string_view number)
{
    constexpr long long far = 1'000'000'000;
    std::size_t i = number.starts_with('-') ? 1 : 0;
    long long digits_before_point = 0;
    long long zeros_after_point = 0;
    bool significant = false;
    for (; i < number.size() && is_digit(number[i]); ++i) {
        significant = significant || number[i] != '0';
        digits_before_point += significant ? 1 : 0;
    }
    if (i < number.size() && number[i] == '.')
        for (++i; i < number.size() && is_digit(number[i]); ++i) {
            if (!significant && number[i] == '0')
                ++zeros_after_point;
            significant = significant || number[i] != '0';
        }
    long long exponent = 0;
    if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
        ++i;
        const bool negative = i < number.size() && number[i] == '-';
        if (i < number.size() && (number[i] == '-' || number[i] == '+'))
            ++i;
        for (; i < number.size() && is_digit(number[i]); ++i)
            exponent = std::min(far, exponent * 10 + (number[i] - '0'));
        exponent = negative ? -exponent : exponent;
    }
    return (digits_before_point > 0 ? digits_before_point : -zeros_after_point) + exponent;
}

// What the parser quotes of a character it read: a control character as <U+XXXX>.
constexpr std::size_t quoted_size = 9;
std::size_t quote_char(char c, char (&out)[quoted_size])
{
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x1f)
        return static_cast<std::size_t>(
            std::snprintf(out, quoted_size, "<U+%.4X>", static_cast<unsigned>(byte)));
    out[0] = c;
    return 1;
}

std::string quoted(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    char shown[quoted_size];
    for (const char c : text)
        out.append(shown, quote_char(c, shown));
    return out;
}

// The description with the column it names ("at line 1, column 8") moved on by the given count.
std::string with_column_moved(std::string description, std::size_t by)
{
    constexpr std::string_view column = ", column ";
    const auto found = description.find(column);
    if (found == std::string::npos)
        return description;
    const std::size_t digits = found + column.size();
    std::size_t value = 0;
    const auto read = std::from_chars(description.data() + digits,
                                      description.data() + description.size(), value);
    if (read.ec == std::errc())
        description.replace(digits,
                            static_cast<std::size_t>(read.ptr - description.data()) - digits,
                            std::to_string(value + by));
    return description;
}

// The JSON number that starts the text, as a JSON lexer reads one: greedily, by the grammar,
// without going back. Its length is 0 when none starts there; read is how far the lexer got
// before it knew, at least 1 and as far as the digits went in a number that breaks off ("12e}"
// reads 3), so that a scan moves on past them and not one byte at a time.
struct NumberScan
{
    std::size_t length;
    std::size_t read;
};

NumberScan scan_json_number(std::string_view text)
{
    const auto digit = [&text](std::size_t at) { return at < text.size() && is_digit(text[at]); };
    const auto digits = [&digit](std::size_t at) {
        while (digit(at))
            ++at;
        return at;
    };
    const auto broken = [](std::size_t at) { return NumberScan{0, std::max<std::size_t>(at, 1)}; };
    std::size_t i = text.starts_with('-') ? 1 : 0;
    if (!digit(i))
        return broken(i);
    i = text[i] == '0' ? i + 1 : digits(i);
    if (i < text.size() && text[i] == '.') {
        if (!digit(++i))
            return broken(i);
        i = digits(i);
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        if (++i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        if (!digit(i))
            return broken(i);
        i = digits(i);
    }
    return {i, i};
}

} // namespace

std::string_view JsonNumbers::next()
{
    while (at_ < text_.size()) {
        const char c = text_[at_];
        if (c == '"') {
            for (++at_; at_ < text_.size() && text_[at_] != '"'; ++at_)
                if (text_[at_] == '\\')
                    ++at_;
            ++at_;
        } else if (c == '\0') {
            nul_ = at_;
            break;
        } else if (const NumberScan scan = scan_json_number(text_.substr(at_)); scan.length > 0) {
            const std::string_view number = text_.substr(at_, scan.length);
            at_ += scan.length;
            return number;
        } else {
            at_ += scan.read;
        }
    }
    at_ = text_.size();
    return {};
}

bool past_double_range(std::string_view number)
{
    // Without an exponent, fewer than 309 digits stay below the largest double.
    if (number.find_first_of("eE") == std::string_view::npos && number.size() < 300)
        return false;
    double value = 0;
    const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
    // Out of range is also too close to 0, which the parser takes as 0.
    return result.ec == std::errc::result_out_of_range && magnitude(number) > 0;
}

ParserText::ParserText(std::string_view text) : original_(text)
{
    JsonNumbers numbers(text);
    for (auto number = numbers.next(); !number.empty(); number = numbers.next()) {
        if (!past_double_range(number))
            continue;
        if (replaced_.empty())
            replaced_.assign(text);
        // The number's sign and first digit stay: a lone 0 would join digits written right before
        // a negative number ("6-1e400" is two numbers, "60" one), and the parser quotes what it
        // read of a literal that runs into a number ("tru1").
        const auto at = static_cast<std::size_t>(number.data() - text.data());
        const std::size_t kept = stand_in_length(number);
        std::fill_n(replaced_.begin() + static_cast<std::ptrdiff_t>(at + kept),
                    number.size() - kept, ' ');
        numbers_.push_back(number);
    }
    nul_ = numbers.nul();
}

std::size_t ParserText::stand_in_length(std::string_view number)
{
    return number.starts_with('-') ? 2 : 1;
}

std::string ParserText::described(std::string description, std::size_t byte) const
{
    if (numbers_.empty())
        return description;
    constexpr std::string_view opening = "last read: '";
    const auto open = description.find(opening);
    if (open == std::string::npos) {
        // The parser found a token out of place, and names no text. If the token was a
        // stand-in, it stopped after the stand-in, where it would have stopped after the number.
        for (const std::string_view number : numbers_) {
            const auto at = static_cast<std::size_t>(number.data() - original_.data());
            if (at + stand_in_length(number) == byte)
                return with_column_moved(std::move(description),
                                         number.size() - stand_in_length(number));
        }
        return description;
    }
    // The quote runs from the start of the last number or string the parser read (or from the
    // start of the text) to where it stopped, so it can hold stand-ins anywhere. It ends before
    // the last quotation mark, or before "; expected ..." when the parser names what it expected.
    const std::size_t from = open + opening.size();
    std::vector<std::size_t> closes;
    if (description.size() > from && description.back() == '\'')
        closes.push_back(description.size() - 1);
    if (const auto tail = description.rfind("'; expected ");
        tail != std::string::npos && tail >= from)
        closes.push_back(tail);
    for (const std::size_t close : closes) {
        // At the end of the input the parser counts one character more than it quotes.
        for (const std::size_t end : {byte, byte - 1}) {
            if (end == 0 || end > replaced_.size())
                continue;
            // Reads the quote back from its end, one character of the text at a time, to where
            // it starts in the text.
            std::size_t in_description = close;
            std::size_t start = end;
            char shown[quoted_size];
            while (in_description > from && start > 0) {
                const std::size_t size = quote_char(replaced_[start - 1], shown);
                if (in_description - from < size ||
                    description.compare(in_description - size, size, shown, size) != 0)
                    break;
                in_description -= size;
                --start;
            }
            if (in_description == from) {
                description.replace(from, close - from,
                                    quoted(original_.substr(start, end - start)));
                return description;
            }
        }
    }
    return description;
}

} // namespace core
