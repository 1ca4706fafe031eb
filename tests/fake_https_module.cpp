// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

// Stand-ins for the HTTPS module, one built for each VARDELLE_FAKE_* macro: without the entry
// point, with one that refuses to make a client, and one of another interface version.

#include "https/https_module.h"

#include <cstdlib>
#include <cstring>

#if defined(VARDELLE_FAKE_REFUSING) || defined(VARDELLE_FAKE_OTHER_VERSION)
namespace {

https::HttpSession *refuse(char *error, std::size_t size)
{
#ifdef VARDELLE_FAKE_OTHER_VERSION
    // The program must not call into a module of another version at all.
    std::abort();
#endif
    std::strncpy(error, "no TLS library today", size - 1);
    return nullptr;
}

} // namespace

#ifdef VARDELLE_FAKE_OTHER_VERSION
constexpr int version = https::interface_version + 1;
#else
constexpr int version = https::interface_version;
#endif

extern "C" {
__attribute__((visibility("default"))) extern const https::ModuleEntry vardelle_https_module;
const https::ModuleEntry vardelle_https_module = {version, &refuse};
}
#else
extern "C" __attribute__((visibility("default"))) int vardelle_something_else()
{
    return 1;
}
#endif
