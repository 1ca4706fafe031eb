// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace core {

struct HttpResponse
{
    long status = 0;
    std::string body;
};

struct HttpOptions
{
    std::string ca_file; // a CA bundle to trust instead of the system's; empty: the system's
    long connect_timeout_ms = 5000; // to open the connection, TLS handshake included
    long total_timeout_ms = 15000;  // for the whole request
    std::size_t max_body = 1 << 20; // larger bodies are refused
    long max_redirects = 5;         // followed over https only
};

// What the lookups need of an HTTPS client. The window reaches the client through this interface
// only, so that libcurl is loaded with the module that holds the client (https_module.h), not at
// start-up.
class HttpSession
{
public:
    virtual ~HttpSession() = default;
    // One GET of url (https only). Returns the final status and body. Throws std::runtime_error
    // with libcurl's one-line description when no answer arrives; the text never holds the URL's
    // query, where a secret may be.
    virtual HttpResponse get(const std::string &url, const HttpOptions &options) = 0;
    // How many new connections the last get() had to open (0 when it reused one).
    virtual long last_new_connections() const = 0;
};

// Blocking HTTPS GETs through one libcurl handle, which it keeps between requests so that a later
// request to the same host reuses the connection and TLS session. A failed request discards the
// handle, so no connection it may have broken is used again.
class HttpClient final : public HttpSession
{
public:
    HttpClient();
    ~HttpClient() override;
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;

    HttpResponse get(const std::string &url, const HttpOptions &options) override;

    long last_new_connections() const override;

private:
    struct Handle;
    std::unique_ptr<Handle> handle_;
};

} // namespace core
