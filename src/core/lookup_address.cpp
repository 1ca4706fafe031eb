// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "core/lookup_address.h"

#include <stdexcept>

namespace core {

LookupAddress lookup_address(std::string_view base_url, std::string_view address,
                             std::optional<std::string_view> token)
{
    std::string base;
    base.reserve(base_url.size() + address.size() + 2);
    base.append(base_url).append(1, '/').append(address).append(1, '/');
    if (!token)
        return {base + "json", base + "json"};
    if (token->empty())
        throw std::runtime_error("Your Token ID is empty.");
    return {base + "?token=" + percent_encode(*token), base + "?token=***"};
}

std::string percent_encode(std::string_view text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
            (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
            byte == '~') {
            out += c;
        } else {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0x0F];
        }
    }
    return out;
}

} // namespace core
