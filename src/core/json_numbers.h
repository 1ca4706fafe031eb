// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The numbers of a JSON text as it writes them. The parser (nlohmann) makes a double or a 64-bit
// integer of each and refuses one past a double's range; these let the answer keep them as sent.
namespace core {

// Reads the numbers of a JSON text in order, as written, skipping strings; for a text that the
// parser accepts, these are its numbers one for one. Stops at the first NUL byte outside a
// string, where the parser takes its input to end.
class JsonNumbers
{
public:
    explicit JsonNumbers(std::string_view text) : text_(text) {}

    // The next number, or the empty text after the last.
    std::string_view next();

    // Where the first NUL byte outside a string is, once next() has given the empty text; npos
    // when there is none.
    std::size_t nul() const { return nul_; }

private:
    std::string_view text_;
    std::size_t at_ = 0;
    std::size_t nul_ = std::string_view::npos;
};

// Whether the parser refuses the number as one past the range of a double.
bool past_double_range(std::string_view number);

// A JSON text as the parser is given it: each number past a double's range written as its sign
// and first digit padded with spaces, which reads the same to the parser and keeps every
// position.
class ParserText
{
public:
    explicit ParserText(std::string_view text);

    // The text for the parser: the original unless a number had to be replaced.
    std::string_view text() const { return replaced_.empty() ? original_ : replaced_; }

    // See JsonNumbers::nul().
    std::size_t nul() const { return nul_; }

    // The parser's description of a fault at byte (its count of characters read), with the text
    // it quotes ("last read: '...'") and the column as the original has them.
    std::string described(std::string description, std::size_t byte) const;

private:
    // How much of a replaced number its stand-in keeps.
    static std::size_t stand_in_length(std::string_view number);

    std::string_view original_;
    std::string replaced_;
    std::vector<std::string_view> numbers_; // the replaced numbers, in the original
    std::size_t nul_ = std::string_view::npos;
};

} // namespace core
