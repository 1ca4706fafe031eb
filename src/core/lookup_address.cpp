// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "core/lookup_address.h"

#include <QByteArray>

#include <stdexcept>

namespace core {

// For base B and address A both URLs start "B/A/" and differ only in the token part, so the
// address is joined exactly as given and must already be its canonical text.
LookupAddress lookup_address(std::string_view base_url, std::string_view address,
                             std::optional<std::string_view> token)
{
    const std::string base = std::string(base_url) + '/' + std::string(address) + '/';
    // With no token, target and shown are the same URL.
    if (!token)
        return {base + "json", base + "json"};
    if (token->empty())
        throw std::runtime_error("Your Token ID is empty.");
    const QByteArray encoded =
        QByteArray(token->data(), qsizetype(token->size())).toPercentEncoding();
    // Only shown replaces the token with "***", so messages can quote that URL without revealing
    // the token.
    return {base + "?token=" + encoded.toStdString(), base + "?token=***"};
}

} // namespace core
