// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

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
    // The certificates to trust instead of the system's: a CA file, or a folder of them named by
    // their hashes (as OpenSSL's c_rehash makes it). Empty: the system's folder.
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

// Raised with every change to the types in this header, so that the program refuses a module
// built from other sources instead of running it against the wrong layout.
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

// The layout that interface_version 3 stands for. A change to a type above fails here: raise
// interface_version and write the new layout down. (A virtual function of HttpSession added or
// moved changes no size or type checked here: raise the version for it all the same.)
static_assert(interface_version == 3, "the layout below is that of interface version 3");
static_assert(std::is_same_v<decltype(HttpResponse::status), long> &&
                  std::is_same_v<decltype(HttpResponse::body), std::string> &&
                  sizeof(HttpResponse) == sizeof(long) + sizeof(std::string),
              "HttpResponse changed: raise interface_version");
static_assert(std::is_same_v<decltype(HttpOptions::ca_file), std::string> &&
                  std::is_same_v<decltype(HttpOptions::connect_timeout_ms), long> &&
                  std::is_same_v<decltype(HttpOptions::total_timeout_ms), long> &&
                  std::is_same_v<decltype(HttpOptions::max_body), std::size_t> &&
                  std::is_same_v<decltype(HttpOptions::max_redirects), long> &&
                  sizeof(HttpOptions) ==
                      sizeof(std::string) + 3 * sizeof(long) + sizeof(std::size_t),
              "HttpOptions changed: raise interface_version");
// The order of the members, too: two members of one type swapped keep every type and size.
static_assert(std::is_standard_layout_v<HttpResponse> && offsetof(HttpResponse, status) == 0 &&
                  offsetof(HttpResponse, body) == sizeof(long),
              "HttpResponse changed: raise interface_version");
static_assert(std::is_standard_layout_v<HttpOptions> && offsetof(HttpOptions, ca_file) == 0 &&
                  offsetof(HttpOptions, connect_timeout_ms) == sizeof(std::string) &&
                  offsetof(HttpOptions, total_timeout_ms) == sizeof(std::string) + sizeof(long) &&
                  offsetof(HttpOptions, max_body) == sizeof(std::string) + 2 * sizeof(long) &&
                  offsetof(HttpOptions, max_redirects) ==
                      sizeof(std::string) + 2 * sizeof(long) + sizeof(std::size_t),
              "HttpOptions changed: raise interface_version");
static_assert(std::is_standard_layout_v<ModuleEntry> &&
                  offsetof(ModuleEntry, interface_version) == 0 &&
                  offsetof(ModuleEntry, make_session) == sizeof(void *),
              "ModuleEntry changed: raise interface_version");
static_assert(
    std::is_same_v<decltype(&HttpSession::get),
                   HttpResponse (HttpSession::*)(const std::string &, const HttpOptions &)> &&
        sizeof(HttpSession) == sizeof(void *),
    "HttpSession changed: raise interface_version");
static_assert(
    std::is_same_v<decltype(ModuleEntry::make_session), HttpSession *(*)(char *, std::size_t)> &&
        sizeof(ModuleEntry) == 2 * sizeof(void *),
    "ModuleEntry changed: raise interface_version");

} // namespace https
