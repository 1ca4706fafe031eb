// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include "https/https_module.h"

#include <memory>
#include <string>

namespace https {

// Blocking HTTPS GETs through one libcurl handle, which it keeps between requests so that a later
// request to the same host reuses the connection and TLS session. A failed request, or any
// answer but 200, discards the handle, so no connection such an answer may have left unclean is
// used again. A GET that a kept connection lost before the server served it (the server had just
// ended the connection) is sent once more, on a new connection.
class HttpClient final : public HttpSession
{
public:
    HttpClient();
    ~HttpClient() override;
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;

    HttpResponse get(const std::string &url, const HttpOptions &options) override;

private:
    struct Handle;
    std::unique_ptr<Handle> handle_;
};

} // namespace https
