// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

// Address text as typed: trimmed, parsed, judged; a parsed address must survive its own canonical
// text unchanged, and a refusal must be a readable one-line message.
#include "checks.h"
#include "core/ip_address.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view white_space = " \t\r\n\v\f";

bool is_white(char c)
{
    return white_space.find(c) != std::string_view::npos;
}

void check_trim(std::string_view text, std::string_view trimmed)
{
    fuzz::check(trimmed.empty() || (!is_white(trimmed.front()) && !is_white(trimmed.back())),
                "trim leaves white space at an end");
    fuzz::check(text.find(trimmed) != std::string_view::npos, "trim is not a part of its input");
    fuzz::check(core::trim(trimmed) == trimmed, "trim is not idempotent");
    // Unicode spaces and invisible characters go too, but never a printable ASCII character.
    if (trimmed.empty())
        fuzz::check(
            std::none_of(text.begin(), text.end(), [](char c) { return c > 0x20 && c < 0x7f; }),
            "trim dropped more than white space and invisible characters");
}

void check_refusal(const std::runtime_error &error)
{
    const std::string_view message = error.what();
    fuzz::check(!message.empty(), "refusal without a message");
    fuzz::check(fuzz::is_valid_utf8(message), "refusal message is not valid UTF-8");
    fuzz::check(!fuzz::any_code_point(message, fuzz::is_control_or_break),
                "refusal message holds a control character or line break");
    // The longest prefix, 64 quoted characters of at most 4 bytes each, and the ellipsis.
    constexpr std::string_view prefix =
        "The address names a zone, a network link of this machine: ";
    fuzz::check(message.size() <= prefix.size() + 64 * 4 + 3, "refusal message is not cut");
}

void check_address(std::string_view typed, const core::Address &address)
{
    const bool v4 = address.family == core::Address::Family::V4;
    fuzz::check(!address.text.empty() && address.text.size() <= 45, "canonical text length");
    if (v4 && typed.find(':') == std::string_view::npos) {
        // Only strict dotted decimal is accepted, which is already canonical.
        fuzz::check(address.text == typed, "IPv4 text accepted in a non-canonical form");
    }
    if (v4) {
        for (std::size_t i = 4; i < address.bytes.size(); ++i)
            fuzz::check(address.bytes[i] == 0, "IPv4 address with bytes past the fourth");
    }
    for (char c : address.text)
        fuzz::check((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '.' || c == ':',
                    "canonical text holds a character outside [0-9a-f.:]");

    core::Address again;
    try {
        again = core::parse_address(address.text);
    } catch (const std::runtime_error &) {
        fuzz::fail("canonical text does not parse");
    }
    fuzz::check(again.family == address.family, "canonical text parses to another family");
    fuzz::check(again.bytes == address.bytes, "canonical text parses to other bytes");
    fuzz::check(again.text == address.text, "canonical text is not stable");
    fuzz::check(core::is_public(again) == core::is_public(address),
                "canonical text is judged differently");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const std::string_view trimmed = core::trim(text);
    check_trim(text, trimmed);

    core::Address address;
    try {
        address = core::parse_address(trimmed);
    } catch (const std::runtime_error &error) {
        check_refusal(error);
        return 0;
    }
    check_address(trimmed, address);
    return 0;
}
