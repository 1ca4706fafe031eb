// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "support/nginx_server.h"

#include "support/local_socket.h"
#include "support/test_server.h"

#include <QStandardPaths>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace {

// Reads the whole file; a file that cannot be opened yields an empty string, so logs that nginx
// has not made yet read as empty.
std::string read_text(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void write_text(const std::string &path, const std::string &text)
{
    // Closed before the check so a failure to flush the last bytes also shows in the stream state.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    if (!file)
        throw std::runtime_error("nginx fixture: cannot write " + path);
}

// Root's PATH holds /usr/sbin, a developer's often does not.
QString nginx_program()
{
    QString found = QStandardPaths::findExecutable(QStringLiteral("nginx"));
    if (found.isEmpty())
        found = QStandardPaths::findExecutable(
            QStringLiteral("nginx"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    if (found.isEmpty())
        throw std::runtime_error("nginx was not found (in PATH, /usr/sbin or /sbin); "
                                 "scripts/install-deps installs it (Debian package nginx-light)");
    return found;
}

// A blocking connect from a bound-only probe socket succeeds only when something listens on the
// port; the probe is closed when the function returns.
bool accepts(int port)
{
    LocalSocket probe(false);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return ::connect(probe.fd(), reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
}

} // namespace

NginxServer::NginxServer(const TestServer &backend)
    : cert_file_(backend.ca_file()), key_file_(backend.key_file()), backend_port_(backend.port())
{
    const QString program = nginx_program();
    std::string pattern =
        (std::filesystem::temp_directory_path() / "vardelle-nginx-XXXXXX").string();
    // mkdtemp overwrites the XXXXXX in place, so pattern then holds the path of the folder it
    // made.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("nginx fixture: cannot make a temporary directory");
    dir_ = pattern;
    namespace fs = std::filesystem;
    // Started as root, nginx serves files from worker processes that run as "nobody".
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    // files is the root behind the /files/ location; temp takes nginx's temporary paths from
    // write_config, so nginx writes nothing outside dir_.
    fs::create_directories(dir_ + "/files");
    fs::create_directories(dir_ + "/temp");

    process_.setProgram(program);
    // The prefix, configuration and start-up error log all point into dir_; the -e log catches
    // errors raised before the configuration has been read.
    process_.setArguments({QStringLiteral("-p"), QString::fromStdString(dir_), QStringLiteral("-c"),
                           QString::fromStdString(dir_ + "/nginx.conf"), QStringLiteral("-e"),
                           QString::fromStdString(dir_ + "/error.log")});
    process_.setStandardOutputFile(QString::fromStdString(dir_ + "/console.log"));
    // Output truncates console.log and errors append to it, so both streams end up in one file.
    process_.setStandardErrorFile(QString::fromStdString(dir_ + "/console.log"), QIODevice::Append);

    // Free ports are taken from the kernel and given up just before nginx binds them, so another
    // program may take one in between: then try again with new ones.
    std::string error;
    for (int attempt = 0; attempt < 5; ++attempt) {
        {
            // All four sockets are open at once so the kernel hands out four different ports; they
            // are closed at the end of the block, leaving the ports free for nginx.
            LocalSocket a(false), b(false), c(false), d(false);
            // Indexes follow the Port enum's order: 0 Http2, 1 Http1, 2 OneRequest, 3 ShortIdle.
            ports_[0] = a.port();
            ports_[1] = b.port();
            ports_[2] = c.port();
            ports_[3] = d.port();
        }
        write_config();
        if (try_start(&error))
            return;
        // Only a port clash is worth new ports; any other error, such as a bad certificate, would
        // recur.
        if (error.find("Address already in use") == std::string::npos)
            break;
    }
    // The destructor does not run when a constructor throws, so the folder is removed here.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
    throw std::runtime_error("nginx did not start: " + error);
}

NginxServer::~NginxServer()
{
    stop();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

std::string NginxServer::base_url(Port which) const
{
    return "https://127.0.0.1:" + std::to_string(port(which));
}

int NginxServer::port(Port which) const
{
    return ports_[static_cast<int>(which)];
}

void NginxServer::write_file(const std::string &path, const std::string &bytes) const
{
    // Because nginx's root appends the full URI to dir_, write_file("a/b.json", ...) writes
    // dir_/files/a/b.json, which is served at /files/a/b.json.
    const std::filesystem::path file = std::filesystem::path(dir_) / "files" / path;
    std::filesystem::create_directories(file.parent_path());
    write_text(file.string(), bytes);
}

void NginxServer::write_config() const
{
    // Shared by every server block: 444 makes nginx close the connection with no answer at all,
    // and with proxy_buffering off the backend's bytes are passed on as they arrive.
    const std::string locations = R"(
        location /files/ {
            root ")" + dir_ + R"(";
        }
        location /1.1.1.1/ {
            return 444;
        }
        location / {
            proxy_pass https://127.0.0.1:)" +
                                  std::to_string(backend_port_) + R"(;
            proxy_http_version 1.1;
            proxy_buffering off;
            # Room for an answer's headers past the client's cap of 100 KiB.
            proxy_buffer_size 256k;
            proxy_buffers 4 256k;
            proxy_busy_buffers_size 256k;
            proxy_read_timeout 60s;
        }
)";
    const auto server = [&](Port which, const char *listen_options, const char *extra) {
        return "    server {\n        listen 127.0.0.1:" + std::to_string(port(which)) +
               listen_options + ";\n" + extra + locations + "    }\n";
    };
    const std::string temp = dir_ + "/temp/";
    // daemon off keeps the master in the foreground as the QProcess child; the lookups log format
    // writes the five fields in the order log() reads them back.
    write_text(
        dir_ + "/nginx.conf",
        "daemon off;\n"
        "master_process on;\n"
        "worker_processes 1;\n"
        "pid \"" +
            dir_ +
            "/nginx.pid\";\n"
            "error_log \"" +
            dir_ +
            "/error.log\" notice;\n"
            "events { worker_connections 64; }\n"
            "http {\n"
            "    log_format lookups '$server_protocol $connection $connection_requests $status "
            "$request_uri';\n"
            "    access_log \"" +
            dir_ +
            "/access.log\" lookups;\n"
            "    client_body_temp_path \"" +
            temp +
            "body\";\n"
            "    proxy_temp_path \"" +
            temp +
            "proxy\";\n"
            "    fastcgi_temp_path \"" +
            temp +
            "fastcgi\";\n"
            "    uwsgi_temp_path \"" +
            temp +
            "uwsgi\";\n"
            "    scgi_temp_path \"" +
            temp +
            "scgi\";\n"
            "    default_type application/json;\n"
            "    ssl_certificate \"" +
            cert_file_ +
            "\";\n"
            "    ssl_certificate_key \"" +
            key_file_ + "\";\n" + server(Port::Http2, " ssl http2", "") +
            server(Port::Http1, " ssl", "") +
            server(Port::OneRequest, " ssl http2", "        keepalive_requests 1;\n") +
            server(
                Port::ShortIdle, " ssl http2",
                ("        keepalive_timeout " + std::to_string(short_idle_ms) + "ms;\n").c_str()) +
            "}\n");
}

bool NginxServer::try_start(std::string *error)
{
    process_.start();
    if (!process_.waitForStarted(5000)) {
        *error = process_.errorString().toStdString();
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        // An early exit, for one when a port is taken, is caught here; the logs then hold nginx's
        // own message, which is where the constructor looks for "Address already in use".
        if (process_.state() == QProcess::NotRunning || process_.waitForFinished(0)) {
            *error = read_text(dir_ + "/error.log") + read_text(dir_ + "/console.log");
            return false;
        }
        // Ready only once every one of the four ports accepts a connection.
        if (std::all_of(std::begin(ports_), std::end(ports_), accepts))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Stopped before failing so that a later attempt can start the same QProcess again.
    stop();
    *error = "it did not listen within 10 s; " + read_text(dir_ + "/error.log");
    return false;
}

void NginxServer::stop()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    // Without an exit within 5 s it is killed, with 2 s more to be reaped.
    process_.terminate(); // SIGTERM to its own process id: nginx's fast shutdown
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(2000);
    }
}

void NginxServer::start()
{
    std::string error;
    // Runs with the configuration and ports from construction, so base_url() stays valid; if a
    // port was taken in the meantime, this throws.
    if (!try_start(&error))
        throw std::runtime_error("nginx did not start again: " + error);
}

// Polls every 20 ms, reading the whole file again on each pass.
std::vector<NginxServer::LogEntry> NginxServer::log(std::size_t count) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::vector<LogEntry> entries;
    for (;;) {
        entries.clear();
        std::istringstream lines(read_text(dir_ + "/access.log"));
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            LogEntry entry;
            // A line such as "HTTP/2.0 3 1 200 /x?y" gives protocol HTTP/2.0, connection 3,
            // requests 1, status 200 and uri /x?y; a line lacking any of the five fields is
            // skipped.
            if (fields >> entry.protocol >> entry.connection >> entry.requests >> entry.status >>
                entry.uri)
                entries.push_back(std::move(entry));
        }
        // Returns on enough entries or at the deadline, whichever comes first.
        if (entries.size() >= count || std::chrono::steady_clock::now() > deadline)
            return entries;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}
