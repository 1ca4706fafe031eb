// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

// Stand-ins for the HTTPS module, one built for each VARDELLE_FAKE_* macro: without the entry
// point, with one that refuses to make a client, one of another interface version, and one whose
// client records what it was asked (and counts the clients made) and answers every request alike.

#include "https/https_module.h"

#include <cstdlib>
#include <cstring>

#ifdef VARDELLE_FAKE_RECORDING
namespace {

struct Recorded
{
    std::string url;
    https::HttpOptions options;
    int sessions = 0; // clients made
} recorded;

class RecordingSession final : public https::HttpSession
{
public:
    https::HttpResponse get(const std::string &url, const https::HttpOptions &options) override
    {
        recorded.url = url;
        recorded.options = options;
        return {200, R"({"ip": "8.8.8.8"})"};
    }
};

https::HttpSession *record(char *, std::size_t)
{
    ++recorded.sessions;
    return new RecordingSession;
}

} // namespace

extern "C" {
__attribute__((visibility("default"))) extern const https::ModuleEntry vardelle_https_module;
const https::ModuleEntry vardelle_https_module = {https::interface_version, &record};

// What the last request was asked with, for the test to read.
__attribute__((visibility("default"))) void vardelle_fake_recorded(std::string *url,
                                                                   https::HttpOptions *options)
{
    *url = recorded.url;
    *options = recorded.options;
}

// How many clients the module has made.
__attribute__((visibility("default"))) int vardelle_fake_sessions()
{
    return recorded.sessions;
}
}
#endif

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
#elif defined(VARDELLE_FAKE_NO_ENTRY)
extern "C" __attribute__((visibility("default"))) int vardelle_something_else()
{
    return 1;
}
#endif
