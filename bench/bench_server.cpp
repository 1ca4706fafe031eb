// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "bench_server.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

// State shared between the constructing thread and the server's listening thread, where the
// request handler runs.
struct BenchServer::Impl
{
    std::string dir;
    std::string trust; // a hashed folder: the system's certificates and this server's
    std::unique_ptr<httplib::SSLServer> server;
    std::thread thread;
    int port = 0;
    // Both counters are atomic because the handler writes them on the server thread while
    // benchmark code reads them on its own thread.
    std::atomic<int> last_port{0};
    std::atomic<long> requests{0};
    // Guards answers, which answer() may change while the handler reads it.
    std::mutex mutex;
    struct Answer
    {
        std::string body;
        std::chrono::milliseconds delay;
    };
    std::map<std::string, Answer> answers;

    // stop() comes before join() because listen_after_bind blocks until the server is stopped. The
    // temporary folder is then removed, and any error is ignored.
    ~Impl()
    {
        if (server && thread.joinable()) {
            server->stop();
            thread.join();
        }
        server.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

BenchServer::BenchServer() : impl_(std::make_unique<Impl>())
{
    // mkdtemp rewrites the trailing XXXXXX in place, so dir holds the name of the folder it
    // created.
    std::string dir = (std::filesystem::temp_directory_path() / "vardelle-bench-XXXXXX").string();
    if (!mkdtemp(dir.data()))
        throw std::runtime_error("bench server: cannot make a temporary directory");
    impl_->dir = dir;
    const std::string cert = dir + "/cert.pem";
    const std::string key = dir + "/key.pem";
    // A self-signed P-256 certificate for 127.0.0.1 that is its own trust anchor.
    const std::string command =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
        " -subj '/CN=Vardelle bench server' -addext subjectAltName=IP:127.0.0.1 -keyout '" +
        key + "' -out '" + cert + "' 2>/dev/null";
    // Needs an openssl command that can be run. A non-zero exit throws, and the Impl already built
    // then removes the folder.
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("bench server: the openssl command could not make a certificate");
    // The clients trust the system's certificates and this one as the shipped program trusts the
    // system's: a folder of them named by their subject's hash, of which a handshake opens only the
    // issuer it needs.
    impl_->trust = dir + "/trust";
    {
        namespace fs = std::filesystem;
        fs::create_directory(impl_->trust);
        std::error_code ignored;
        // If /etc/ssl/certs is missing, the error is ignored and the loop sees no entries. Only
        // .pem entries are linked, and each failed link is skipped.
        for (const auto &entry : fs::directory_iterator("/etc/ssl/certs", ignored))
            if (entry.path().extension() == ".pem")
                fs::create_symlink(entry.path(), fs::path(impl_->trust) / entry.path().filename(),
                                   ignored);
        fs::copy_file(cert, impl_->trust + "/vardelle-bench.pem");
        // Rehashing adds links named by subject hash, the form a hashed CA folder is looked up by.
        const std::string rehash = "openssl rehash '" + impl_->trust + "' >/dev/null 2>&1";
        if (std::system(rehash.c_str()) != 0)
            throw std::runtime_error("bench server: the openssl command could not hash the CAs");
    }

    impl_->server = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
    auto &server = *impl_->server;
    if (!server.is_valid())
        throw std::runtime_error("bench server: the certificate was not accepted");
    server.set_tcp_nodelay(true);
    // Up to a million requests per connection with a 1-second idle timeout keep a client's
    // connection open across iterations. The warm benchmarks check this by the client port staying
    // the same.
    server.set_keep_alive_max_count(1'000'000);
    server.set_keep_alive_timeout(1);
    // The pattern matches every path. A path with no stored answer gets status 404 and a small
    // JSON error body.
    server.Get(R"([\s\S]*)",
               [impl = impl_.get()](const httplib::Request &req, httplib::Response &res) {
                   impl->last_port = req.remote_port;
                   ++impl->requests;
                   Impl::Answer answer{R"({"error":"not found"})", std::chrono::milliseconds(0)};
                   {
                       std::lock_guard lock(impl->mutex);
                       const auto found = impl->answers.find(req.path);
                       if (found == impl->answers.end())
                           res.status = 404;
                       else
                           answer = found->second;
                   }
                   // The delay runs after the lock is released, so one slow answer does not hold
                   // up other requests' lookups.
                   std::this_thread::sleep_for(answer.delay);
                   res.set_content(answer.body, "application/json");
               });
    // Binds to a free port chosen by the system on the loopback address only.
    impl_->port = server.bind_to_any_port("127.0.0.1");
    if (impl_->port <= 0)
        throw std::runtime_error("bench server: cannot bind to 127.0.0.1");
    // The server listens on its own thread. The constructor polls every millisecond and throws if
    // it is not running within 5 seconds.
    impl_->thread = std::thread([&server] { server.listen_after_bind(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!server.is_running()) {
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("bench server: did not start listening");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

BenchServer::~BenchServer() = default;

std::string BenchServer::base_url() const
{
    // Uses the IP address, which matches the certificate's subjectAltName of IP:127.0.0.1.
    return "https://127.0.0.1:" + std::to_string(impl_->port);
}

const std::string &BenchServer::ca_file() const
{
    // Returns the hashed trust folder, not a single certificate file.
    return impl_->trust;
}

void BenchServer::answer(const std::string &path, std::string body, std::chrono::milliseconds delay)
{
    std::lock_guard lock(impl_->mutex);
    // A later call for the same path replaces its body and delay.
    impl_->answers[path] = {std::move(body), delay};
}

int BenchServer::port() const
{
    return impl_->port;
}

int BenchServer::last_client_port() const
{
    return impl_->last_port;
}

long BenchServer::requests() const
{
    return impl_->requests;
}
