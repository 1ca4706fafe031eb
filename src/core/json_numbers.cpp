// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "core/json_numbers.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <system_error>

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

// What the parser quotes of the text it read: control characters as <U+XXXX>.
std::string quoted(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x1f) {
            char code[9];
            std::snprintf(code, sizeof code, "<U+%.4X>", static_cast<unsigned>(byte));
            out += code;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

std::size_t json_number_length(std::string_view text)
{
    const auto digit = [&text](std::size_t at) { return at < text.size() && is_digit(text[at]); };
    const auto digits = [&digit](std::size_t at) {
        while (digit(at))
            ++at;
        return at;
    };
    std::size_t i = text.starts_with('-') ? 1 : 0;
    if (!digit(i))
        return 0;
    i = text[i] == '0' ? i + 1 : digits(i);
    if (i < text.size() && text[i] == '.') {
        if (!digit(++i))
            return 0;
        i = digits(i);
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        if (++i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        if (!digit(i))
            return 0;
        i = digits(i);
    }
    return i;
}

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
        } else if (const std::size_t length = json_number_length(text_.substr(at_)); length > 0) {
            const std::string_view number = text_.substr(at_, length);
            at_ += length;
            return number;
        } else {
            ++at_;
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
        // A negative number stays one: "6-1e400" is two numbers, and "6-0" is too, where a bare
        // 0 would join the digits before it.
        const auto at = static_cast<std::size_t>(number.data() - text.data());
        const std::string_view zero = number.starts_with('-') ? "-0" : "0";
        replaced_.replace(at, zero.size(), zero);
        std::fill_n(replaced_.begin() + static_cast<std::ptrdiff_t>(at + zero.size()),
                    number.size() - zero.size(), ' ');
        numbers_.push_back(number);
    }
    nul_ = numbers.nul();
}

std::string ParserText::described(std::string description, std::size_t byte) const
{
    // The parser quotes from the start of the last number or string it read, so only the last
    // replaced number before the fault can be in the quote, and only at its start.
    const auto last = std::find_if(numbers_.rbegin(), numbers_.rend(), [&](std::string_view n) {
        return static_cast<std::size_t>(n.data() - original_.data()) < byte;
    });
    if (last == numbers_.rend())
        return description;
    const auto at = static_cast<std::size_t>(last->data() - original_.data());
    // At the end of the input the parser counts one character more than it quotes.
    for (const std::size_t end : {byte, byte - 1}) {
        if (end <= at)
            continue;
        const std::string shown = "last read: '" + quoted(replaced_.substr(at, end - at)) + "'";
        if (const auto found = description.find(shown); found != std::string::npos) {
            description.replace(found, shown.size(),
                                "last read: '" + quoted(original_.substr(at, end - at)) + "'");
            break;
        }
    }
    return description;
}

} // namespace core
