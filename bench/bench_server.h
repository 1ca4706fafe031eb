// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include <chrono>
#include <memory>
#include <string>

// An HTTPS server on 127.0.0.1 (ephemeral port) for the lookup benchmarks, with a certificate made
// when it starts and one scripted answer per path. It differs from the tests' server in two
// settings that a real service has: replies go out without Nagle's delay (a reply written in two
// parts would otherwise wait ~40 ms for the client's delayed ACK, and every lookup would measure
// that), and a kept connection serves any number of requests.
class BenchServer
{
public:
    BenchServer();
    ~BenchServer();
    BenchServer(const BenchServer &) = delete;
    BenchServer &operator=(const BenchServer &) = delete;

    std::string base_url() const; // "https://127.0.0.1:PORT"
    int port() const;
    // The CAs to trust: a hashed folder of the system's and this server's certificate.
    const std::string &ca_file() const;

    // Answers GETs of exactly this path with status 200 and the JSON body, after the delay (a
    // stand-in for the time a real service takes to answer).
    void answer(const std::string &path, std::string body,
                std::chrono::milliseconds delay = std::chrono::milliseconds(0));

    // The client port of the last request: the same port twice means the same TCP connection.
    int last_client_port() const;
    // How many requests have arrived.
    long requests() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
