// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include <string>

// A bare libcurl GET, the benchmarks' reference: the least a program can do for an answer. One
// handle, made by the constructor and kept, so that later GETs reuse its connection.
class ReferenceGet
{
public:
    // libcurl's process-wide set-up, once, before any handle is made.
    static void global_init();

    // Trusts the certificates in ca_folder, named by their subject's hash.
    explicit ReferenceGet(std::string ca_folder);
    ~ReferenceGet();
    ReferenceGet(const ReferenceGet &) = delete;
    ReferenceGet &operator=(const ReferenceGet &) = delete;

    // The answer's body into `body`; true for a status of 200 with a body.
    bool get(const std::string &url, std::string &body);
    // The connections the last GET opened: 0 when it reused one.
    long new_connections() const;

private:
    std::string ca_folder_;
    void *curl_;
};
