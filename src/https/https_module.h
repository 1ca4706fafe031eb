// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The HTTPS client lives in a module of its own (module_file), the one part of the program that
// links libcurl, so that start-up does not load libcurl and the libraries it brings. This header
// is all that the program and the module share; the program finds and loads the module through
// src/https_loader.h.
namespace https {

struct HttpResponse
{
    long status = 0;
    std::string body;
};

// How a lookup is made. The defaults are the ones the program ships with.
struct HttpOptions
{
    // The certificates to trust instead of the system's (tests and benchmarks set it): a CA file,
    // or a folder of them named by their hashes. Empty: the system's folder.
    std::string ca_file = {};
    long connect_timeout_ms = 5000; // to open the connection, TLS handshake included
    long total_timeout_ms = 15000;  // for the whole request
    std::size_t max_body = 1 << 20; // larger bodies are refused
    long max_redirects = 5;         // followed over https only
};

// What the lookups need of an HTTPS client.
class HttpSession
{
public:
    virtual ~HttpSession() = default;
    // One GET of url (https only). Returns the final status and body. Throws std::runtime_error
    // with a one-line description when no answer arrives; the text never holds the URL's query,
    // where a secret may be.
    virtual HttpResponse get(const std::string &url, const HttpOptions &options) = 0;
};

// Raised with every change to the types in this header (a member, its type or place, a virtual
// function), so that the program refuses a module built from other sources.
inline constexpr int interface_version = 3;

// The one symbol the module exports, under module_entry_name. interface_version comes first and
// keeps its type in every version, so the loader can read it from any module before it uses
// anything else.
struct ModuleEntry
{
    int interface_version;
    // Makes a new client, or returns null and leaves a one-line reason (NUL-terminated, at most
    // size bytes) in error.
    HttpSession *(*make_session)(char *error, std::size_t size);
};

inline constexpr const char *module_entry_name = "vardelle_https_module";

// The module's file name, the same in the build tree and in the installed module folder.
inline constexpr const char *module_file = "vardelle-https.so";

} // namespace https
