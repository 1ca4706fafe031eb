// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

// The entry point of the HTTPS module (https_module.h): the only symbol the module exports.

#include "core/https_module.h"

#include <cstdio>
#include <exception>
#include <new>
#include <type_traits>

namespace {

void copy_reason(const char *text, char *error, std::size_t size)
{
    if (!error || size == 0)
        return;
    // Cut to fit, and always ended.
    std::snprintf(error, size, "%s", text);
}

} // namespace

extern "C" __attribute__((visibility("default"))) core::HttpSession *
vardelle_https_session_v1(char *error, std::size_t size)
{
    // No exception crosses into the program that loaded the module.
    try {
        return new core::HttpClient;
    } catch (const std::exception &failure) {
        copy_reason(failure.what(), error, size);
    } catch (...) {
        copy_reason("unknown error", error, size);
    }
    return nullptr;
}

// The entry point has the type the loader expects.
static_assert(std::is_same_v<decltype(&vardelle_https_session_v1), core::https_module_entry>);
