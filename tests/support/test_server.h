// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class SSLServer;
struct Request;
struct Response;
} // namespace httplib

// An HTTPS server on 127.0.0.1 (ephemeral port) in the test process, with a certificate made when
// it starts, and scripted answers per path. It records every request, so a test can tell whether
// one was sent.
class TestServer
{
public:
    enum class Certificate { Valid, Expired, WrongHost };

    struct Answer
    {
        int status = 200;
        std::string body;
        std::string content_type = "application/json";
    };
    struct Request
    {
        std::string path;    // as sent, percent-encoding kept, without the query
        std::string query;   // as sent, without the "?"
        std::string target;  // path and query as sent
        int client_port = 0; // the same for the requests of one connection
    };
    using Handler = std::function<void(const httplib::Request &, httplib::Response &)>;

    explicit TestServer(Certificate certificate = Certificate::Valid);
    ~TestServer();
    TestServer(const TestServer &) = delete;
    TestServer &operator=(const TestServer &) = delete;

    std::string base_url() const; // "https://127.0.0.1:PORT"
    int port() const { return port_; }
    // A PEM file with the certificate to trust for this server (it is its own CA).
    const std::string &ca_file() const { return ca_file_; }
    // The certificate's private key (PEM), for a server that stands in front of this one.
    const std::string &key_file() const { return key_file_; }

    // Answers GETs of exactly this path (the path as sent, e.g. "/8.8.8.8/json") with the answer.
    void answer(const std::string &path, Answer answer);
    // Answers every GET that no scripted path matches; by default 404 with a JSON body.
    void answer_others(Answer answer);
    // Handles GETs of this path (as a regular expression) with the handler: for misbehaving
    // answers. Matched against the path as sent, in the order added, before any answer().
    void handle(const std::string &pattern, Handler handler);

    // From now on, speaks TLS 1.1 and nothing newer, as an outdated server does.
    void speak_tls_1_1_only();

    std::vector<Request> requests() const;
    void clear_requests();

    // The contents of a file under tests/data.
    static std::string data(const std::string &name);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int port_ = 0;
    std::string ca_file_;
    std::string key_file_;
};
