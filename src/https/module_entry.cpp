// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

// The entry point of the HTTPS module (https_module.h): the only symbol the module exports.

#include "https/https_client.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

namespace {

void copy_reason(const char *text, char *error, std::size_t size)
{
    if (!error || size == 0)
        return;
    // Cut to fit, and always ended.
    std::snprintf(error, size, "%s", text);
}

https::HttpSession *make_session(char *error, std::size_t size)
{
    // No exception crosses into the program that loaded the module.
    try {
        return new https::HttpClient;
    } catch (const std::exception &failure) {
        copy_reason(failure.what(), error, size);
    } catch (...) {
        copy_reason("unknown error", error, size);
    }
    return nullptr;
}

} // namespace

extern "C" {
__attribute__((visibility("default"))) extern const https::ModuleEntry vardelle_https_module;
const https::ModuleEntry vardelle_https_module = {https::interface_version, &make_session};
}

// The name the loader looks up is the one exported.
static_assert(std::string_view("vardelle_https_module") == https::module_entry_name);
