// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "reference_get.h"

#include <curl/curl.h>

#include <utility>

namespace {

// Appends each chunk that libcurl delivers to the string passed as WRITEDATA; returning the full
// size * count tells libcurl the chunk was taken, and any other count makes it abort the transfer.
size_t keep_body(char *data, size_t size, size_t count, void *user)
{
    static_cast<std::string *>(user)->append(data, size * count);
    return size * count;
}

} // namespace

void ReferenceGet::global_init()
{
    // Process-wide libcurl setup, meant to run before any ReferenceGet handle is used.
    curl_global_init(CURL_GLOBAL_DEFAULT);
}

// One easy handle per object, reused by every get(), so a later request can go over the connection
// the first one opened.
ReferenceGet::ReferenceGet(std::string ca_folder)
    : ca_folder_(std::move(ca_folder)), curl_(curl_easy_init())
{}

ReferenceGet::~ReferenceGet()
{
    curl_easy_cleanup(static_cast<CURL *>(curl_));
}

bool ReferenceGet::get(const std::string &url, std::string &body)
{
    CURL *curl = static_cast<CURL *>(curl_);
    body.clear();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Trusted as the program trusts the system's folder.
    curl_easy_setopt(curl, CURLOPT_CAINFO, nullptr);
    // ca_folder_ is a member, so the path string libcurl is given stays valid for as long as this
    // object lives.
    curl_easy_setopt(curl, CURLOPT_CAPATH, ca_folder_.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &keep_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, static_cast<void *>(&body));
    long status = 0;
    // Success needs a finished transfer, a readable status of exactly 200 and a non-empty body.
    return curl_easy_perform(curl) == CURLE_OK &&
           curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 200 &&
           !body.empty();
}

long ReferenceGet::new_connections() const
{
    // Stays -1 if the query fails; otherwise it is the number of connections the last transfer
    // opened, 0 when it reused one.
    long connects = -1;
    curl_easy_getinfo(static_cast<CURL *>(curl_), CURLINFO_NUM_CONNECTS, &connects);
    return connects;
}
