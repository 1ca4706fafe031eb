// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "core/ip_address.h"

#include "core/display_text.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <stdexcept>

namespace core {

namespace {

// The longest valid text: "ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255".
constexpr std::size_t longest_address_text = INET6_ADDRSTRLEN - 1;

// Unicode's White_Space characters.
bool is_white_space(std::int32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

[[noreturn]] void refuse(std::string_view text)
{
    if (text.empty())
        throw std::runtime_error("No address was given.");
    throw std::runtime_error("Not an IPv4 or IPv6 address: " + quote_text(text, 64));
}

// How the addresses under one prefix are judged. The first rule in a table whose prefix matches
// decides, so exceptions come before the blocks that hold them; the last rule catches the rest.
enum class Verdict { Public, NotPublic, EmbeddedIpv4 };

struct Rule
{
    const char *prefix;
    int length;
    Verdict verdict;
    int ipv4_offset = 0; // for EmbeddedIpv4: the byte where the IPv4 address starts
};

constexpr Rule ipv4_rules[] = {
    {"192.0.0.9", 32, Verdict::Public},      {"192.0.0.10", 32, Verdict::Public},
    {"0.0.0.0", 8, Verdict::NotPublic},      {"10.0.0.0", 8, Verdict::NotPublic},
    {"100.64.0.0", 10, Verdict::NotPublic},  {"127.0.0.0", 8, Verdict::NotPublic},
    {"169.254.0.0", 16, Verdict::NotPublic}, {"172.16.0.0", 12, Verdict::NotPublic},
    {"192.0.0.0", 24, Verdict::NotPublic},   {"192.0.2.0", 24, Verdict::NotPublic},
    {"192.88.99.0", 24, Verdict::NotPublic}, {"192.168.0.0", 16, Verdict::NotPublic},
    {"198.18.0.0", 15, Verdict::NotPublic},  {"198.51.100.0", 24, Verdict::NotPublic},
    {"203.0.113.0", 24, Verdict::NotPublic}, {"224.0.0.0", 4, Verdict::NotPublic},
    {"240.0.0.0", 4, Verdict::NotPublic},    {"0.0.0.0", 0, Verdict::Public},
};

constexpr Rule ipv6_rules[] = {
    {"64:ff9b::", 96, Verdict::EmbeddedIpv4, 12},
    {"2002::", 16, Verdict::EmbeddedIpv4, 2},
    {"2001:1::1", 128, Verdict::Public},
    {"2001:1::2", 128, Verdict::Public},
    {"2001:1::3", 128, Verdict::Public},
    {"2001:3::", 32, Verdict::Public},
    {"2001:4:112::", 48, Verdict::Public},
    {"2001:20::", 28, Verdict::Public},
    {"2001:30::", 28, Verdict::Public},
    {"2001::", 23, Verdict::NotPublic},
    {"2001:db8::", 32, Verdict::NotPublic},
    {"3fff::", 20, Verdict::NotPublic},
    {"2000::", 3, Verdict::Public},
    {"::", 0, Verdict::NotPublic},
};

// Whether the address, of 4 or 16 bytes, starts with the rule's prefix.
bool has_prefix(std::span<const std::uint8_t> address, const Rule &rule)
{
    std::array<std::uint8_t, 16> start{};
    inet_pton(address.size() == 4 ? AF_INET : AF_INET6, rule.prefix, start.data());
    const auto whole_bytes = static_cast<std::size_t>(rule.length / 8);
    if (!std::equal(address.begin(), address.begin() + static_cast<std::ptrdiff_t>(whole_bytes),
                    start.begin()))
        return false;
    const int rest_bits = rule.length % 8;
    if (rest_bits == 0)
        return true;
    const auto mask = static_cast<std::uint8_t>(0xff << (8 - rest_bits));
    return (address[whole_bytes] & mask) == (start[whole_bytes] & mask);
}

bool is_public_in(std::span<const std::uint8_t> address, std::span<const Rule> rules)
{
    for (const Rule &rule : rules) {
        if (!has_prefix(address, rule))
            continue;
        switch (rule.verdict) {
        case Verdict::Public:
            return true;
        case Verdict::NotPublic:
            return false;
        case Verdict::EmbeddedIpv4:
            return is_public_in(address.subspan(static_cast<std::size_t>(rule.ipv4_offset), 4),
                                ipv4_rules);
        }
    }
    return false;
}

} // namespace

Address parse_address(std::string_view typed)
{
    // Shown in another order than it is sent, wherever it stands: overrides, embeddings, and the
    // right-to-left marks and isolate, which turn an IPv6 address around its "::".
    for (std::size_t at = 0, length = 1; at < typed.size(); at += length) {
        const std::int32_t c = next_character(typed.substr(at), length);
        if ((c >= 0x202a && c <= 0x202e && c != 0x202c) || c == 0x200f || c == 0x061c ||
            c == 0x2067)
            throw std::runtime_error("A direction control would show it in another order: " +
                                     quote_text(typed, 64));
    }
    const std::string_view text = trim(typed);
    in6_addr v6 = {};
    if (const auto zone = text.find('%');
        zone <= longest_address_text &&
        inet_pton(AF_INET6, std::string(text.substr(0, zone)).c_str(), &v6) == 1)
        throw std::runtime_error("The address names a zone, a network link of this machine: " +
                                 quote_text(text, 64));
    // Past the longest valid text, or holding a NUL that would end the C string early.
    if (text.empty() || text.size() > longest_address_text || text.find('\0') != text.npos)
        refuse(text);
    const std::string c_text(text);
    Address address;
    char canonical[INET6_ADDRSTRLEN] = {};
    // glibc's inet_pton(AF_INET) takes only four decimal parts and refuses leading zeros.
    if (inet_pton(AF_INET, c_text.c_str(), address.bytes.data()) == 1) {
        address.family = Address::Family::V4;
    } else if (inet_pton(AF_INET6, c_text.c_str(), &v6) == 1) {
        // An IPv4-mapped address, the form dual-stack servers log IPv4 clients in, is its IPv4.
        const bool mapped = IN6_IS_ADDR_V4MAPPED(&v6);
        address.family = mapped ? Address::Family::V4 : Address::Family::V6;
        std::copy(v6.s6_addr + (mapped ? 12 : 0), v6.s6_addr + 16, address.bytes.begin());
    } else {
        refuse(text);
    }
    const bool v4 = address.family == Address::Family::V4;
    inet_ntop(v4 ? AF_INET : AF_INET6, address.bytes.data(), canonical, sizeof canonical);
    address.text = canonical;
    return address;
}

bool is_public(const Address &address)
{
    if (address.family == Address::Family::V4)
        return is_public_in(std::span(address.bytes).first(4), ipv4_rules);
    return is_public_in(address.bytes, ipv6_rules);
}

std::string_view trim(std::string_view text)
{
    // Where the first character that stays starts, and where the last one ends.
    std::size_t first = text.size();
    std::size_t end = 0;
    for (std::size_t at = 0, length = 1; at < text.size(); at += length) {
        const std::int32_t c = next_character(text.substr(at), length);
        if (c >= 0 && (is_white_space(c) || is_default_ignorable(c)))
            continue;
        first = std::min(first, at);
        end = at + length;
    }
    return first < end ? text.substr(first, end - first) : std::string_view();
}

} // namespace core
