// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

// Stand-ins for the HTTPS module: built once without the entry point, and once with one that
// refuses to make a client.

#include <cstddef>
#include <cstring>

#ifdef VARDELLE_FAKE_REFUSING
extern "C" __attribute__((visibility("default"))) void *vardelle_https_session_v1(char *error,
                                                                                  std::size_t size)
{
    std::strncpy(error, "no TLS library today", size - 1);
    return nullptr;
}
#else
extern "C" __attribute__((visibility("default"))) int vardelle_something_else()
{
    return 1;
}
#endif
