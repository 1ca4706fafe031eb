// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace core {

struct LookupAddress
{
    std::string target; // what is sent, the token in it
    std::string shown;  // what messages show: the token as "***"
};

// The lookup URL for an address's canonical text at the service's base URL: without a token (Free
// mode) "BASE/ADDRESS/json", with one (Token mode) "BASE/ADDRESS/?token=TOKEN", the token
// percent-encoded (all but A-Z a-z 0-9 - . _ ~). Throws std::runtime_error "Your Token ID is
// empty." for an empty token.
LookupAddress lookup_address(std::string_view base_url, std::string_view address,
                             std::optional<std::string_view> token);

} // namespace core
