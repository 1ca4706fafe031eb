// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace core {

// One parsed IPv4 or IPv6 address and its canonical text.
struct Address
{
    enum class Family { V4, V6 };
    Family family = Family::V4;
    std::array<std::uint8_t, 16> bytes{}; // network order; an IPv4 address uses the first 4
    std::string text;                     // canonical text (dotted decimal, or RFC 5952)
};

// Parses typed text, trimmed, as exactly one IPv4 address in dotted decimal or one IPv6 address
// in RFC 4291 text form; an IPv4-mapped IPv6 address (::ffff:8.8.8.8) is its IPv4 address. Throws
// std::runtime_error with a short description that quotes what was typed (cut to 64 bytes) when
// it is not such an address, names a zone (fe80::1%eth0), or holds a direction control that
// would show it in another order than it is sent (left-to-right marks are trimmed at the ends).
Address parse_address(std::string_view typed);

// False for private, loopback, link-local, multicast, documentation, reserved and other
// special-purpose addresses: everything the wider Internet cannot reach.
bool is_public(const Address &address);

// The text with white space (any of Unicode's: spaces of every width, tabs, line breaks) and
// characters that render as nothing (zero-width spaces, the byte-order mark, direction marks)
// removed from both ends.
std::string_view trim(std::string_view text);

} // namespace core
