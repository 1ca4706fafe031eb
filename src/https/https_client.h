// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include "https/https_module.h"

#include <memory>
#include <string>

namespace https {

// Blocking HTTPS GETs through one libcurl handle, kept between requests so that a later one reuses
// the connection; discarded after a failure or any answer but 200. A GET that a kept connection
// lost before the server served it is sent once more, on a new connection.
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
