// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include <QProcess>

#include <string>
#include <vector>

class TestServer;

// nginx on 127.0.0.1, run as a child of the test process from a configuration generated in a
// temporary folder, with the backend's certificate. It listens on three ports:
// - Http2: TLS with HTTP/2 and HTTP/1.1 offered, as the service does;
// - Http1: TLS with HTTP/1.1 only;
// - OneRequest: as Http2, but each connection ends after one request (HTTP/2 GOAWAY);
// - ShortIdle: as Http2, but a connection idle for short_idle_ms is closed (GOAWAY, then the end).
// Paths under /files/ are files it serves itself (see write_file); a lookup of 1.1.1.1 (a path
// under /1.1.1.1/) it takes and ends without an answer (status 444 in its log); every other
// request goes on,
// unbuffered, to the backend test server, whose scripted answers then reach the client through
// nginx. Its access log records the protocol and the connection each request used.
class NginxServer
{
public:
    enum class Port { Http2, Http1, OneRequest, ShortIdle };
    static constexpr int short_idle_ms = 300;

    struct LogEntry
    {
        std::string protocol; // "HTTP/2.0", "HTTP/1.1"
        long connection = 0;  // nginx's serial number of the connection
        long requests = 0;    // how many requests that connection has carried, this one included
        int status = 0;
        std::string uri; // as sent, query included
    };

    // Starts nginx in front of the backend; throws std::runtime_error with a clear text when
    // nginx is missing or does not start.
    explicit NginxServer(const TestServer &backend);
    ~NginxServer();
    NginxServer(const NginxServer &) = delete;
    NginxServer &operator=(const NginxServer &) = delete;

    std::string base_url(Port port = Port::Http2) const; // "https://127.0.0.1:PORT"
    int port(Port port = Port::Http2) const;

    // A file nginx serves (with its Content-Length) at /files/PATH.
    void write_file(const std::string &path, const std::string &bytes) const;

    // Stops nginx by its process id (bounded wait); start() runs it again on the same ports.
    void stop();
    void start();

    // The access log's entries, once it holds at least `count` of them (waits at most 5 s, since
    // nginx writes an entry just after the answer went out); fewer when the wait ran out.
    std::vector<LogEntry> log(std::size_t count) const;

private:
    void write_config() const;
    bool try_start(std::string *error);

    std::string dir_;
    std::string cert_file_;
    std::string key_file_;
    int backend_port_ = 0;
    int ports_[4] = {};
    QProcess process_;
};
