// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "core/lookup_address.h"

#include <QByteArray>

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
    return QByteArray(text.data(), qsizetype(text.size())).toPercentEncoding().toStdString();
}

} // namespace core
