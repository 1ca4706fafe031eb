// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "support/test_server.h"

// GCC 12 with -fsanitize reports a false -Wmaybe-uninitialized inside <regex>'s own code.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <httplib.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace {

// Deleters that let unique_ptr free OpenSSL objects on every exit, an exception from ensure
// included.
struct KeyFree
{
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct CertFree
{
    void operator()(X509 *cert) const { X509_free(cert); }
};
struct BioFree
{
    void operator()(BIO *bio) const { BIO_free(bio); }
};

void ensure(bool ok, const char *what)
{
    if (!ok)
        throw std::runtime_error(std::string("test certificate: ") + what);
}

// Subject and issuer are both the certificate itself; the subject key identifier "hash" is taken
// from its public key, so it has to be set first, as make_certificate does.
void add_extension(X509 *cert, int nid, const char *value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    ensure(ext != nullptr, "extension");
    const int added = X509_add_ext(cert, ext, -1);
    // X509_add_ext keeps a copy, so this one is freed whether or not adding worked.
    X509_EXTENSION_free(ext);
    ensure(added == 1, "add extension");
}

void write_pem(const std::string &path, const std::function<int(BIO *)> &write)
{
    // The deleter frees the BIO when the function returns, which also closes the file.
    std::unique_ptr<BIO, BioFree> bio(BIO_new_file(path.c_str(), "w"));
    ensure(bio != nullptr, "open file");
    ensure(write(bio.get()) == 1, "write PEM");
}

// A self-signed EC P-256 certificate that is its own trust anchor, written to cert_path and
// key_path. P-256 keeps start-up quick compared with RSA.
void make_certificate(TestServer::Certificate kind, const std::string &cert_path,
                      const std::string &key_path)
{
    std::unique_ptr<EVP_PKEY, KeyFree> key(EVP_EC_gen("P-256"));
    ensure(key != nullptr, "key");
    std::unique_ptr<X509, CertFree> cert(X509_new());
    ensure(cert != nullptr, "X509_new");

    ensure(X509_set_version(cert.get(), X509_VERSION_3) == 1, "version");
    // A new serial each time, so no TLS session or cache can mix two certificates up.
    static std::atomic<long> serial{1};
    // Seconds times 1000 plus a counter shared by every server in the process, so at time t the
    // third certificate made gets t*1000+3.
    ensure(ASN1_INTEGER_set(X509_get_serialNumber(cert.get()),
                            static_cast<long>(std::time(nullptr)) * 1000 + serial++) == 1,
           "serial");
    constexpr long day = 24 * 60 * 60;
    const bool expired = kind == TestServer::Certificate::Expired;
    // A normal certificate runs from one day ago to 30 days ahead; Expired runs from 30 days ago
    // to one day ago, so it is out of date from the moment it is made.
    ensure(X509_gmtime_adj(X509_getm_notBefore(cert.get()), expired ? -30 * day : -day) != nullptr,
           "notBefore");
    ensure(X509_gmtime_adj(X509_getm_notAfter(cert.get()), expired ? -day : 30 * day) != nullptr,
           "notAfter");

    X509_NAME *name = X509_get_subject_name(cert.get());
    const auto *common_name = reinterpret_cast<const unsigned char *>("Vardelle test server");
    ensure(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, common_name, -1, -1, 0) == 1,
           "name");
    // Issuer equal to subject makes it self-issued; CA:TRUE and keyCertSign below let a client
    // that loads it as its CA file trust it directly.
    ensure(X509_set_issuer_name(cert.get(), name) == 1, "issuer");
    ensure(X509_set_pubkey(cert.get(), key.get()) == 1, "public key");

    add_extension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert.get(), NID_key_usage, "critical,digitalSignature,keyCertSign");
    add_extension(cert.get(), NID_ext_key_usage, "serverAuth");
    add_extension(cert.get(), NID_subject_key_identifier, "hash");
    add_extension(cert.get(), NID_subject_alt_name,
                  kind == TestServer::Certificate::WrongHost ? "IP:127.0.0.2,DNS:example.invalid"
                                                             : "IP:127.0.0.1");
    ensure(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "sign");

    write_pem(cert_path, [&](BIO *bio) { return PEM_write_bio_X509(bio, cert.get()); });
    write_pem(key_path, [&](BIO *bio) {
        return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
}

std::string make_temp_dir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "vardelle-tls-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("test server: cannot make a temporary directory");
    return pattern;
}

} // namespace

// Shared between the test thread and the server's threads; mutex guards answers, others, handlers
// and requests.
struct TestServer::Impl
{
    std::string dir;
    std::unique_ptr<httplib::SSLServer> server;
    std::thread thread;
    std::atomic<bool> done{false};

    mutable std::mutex mutex;
    std::map<std::string, Answer> answers;
    Answer others{404, R"({"error":"not found"})", "application/json"};
    std::vector<std::pair<std::regex, Handler>> handlers;
    std::vector<Request> requests;

    ~Impl()
    {
        if (thread.joinable()) {
            // stop() does nothing until listening has begun, so wait for that (or for the end).
            while (!done && !server->is_running())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            server->stop();
            thread.join();
        }
        // The server is destroyed before its certificate folder is removed.
        server.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    // Runs for each request before routing; "/a%20b?x=1" is recorded with path "/a%20b" and query
    // "x=1", still percent-encoded.
    void record(const httplib::Request &req)
    {
        // req.path is already percent-decoded; the target is the request line as sent.
        Request request;
        request.target = req.target;
        request.client_port = req.remote_port;
        const auto mark = req.target.find('?');
        request.path = req.target.substr(0, mark);
        if (mark != std::string::npos)
            request.query = req.target.substr(mark + 1);
        std::lock_guard lock(mutex);
        requests.push_back(std::move(request));
    }

    // Handlers are tried first, in the order they were added, with the first full match winning;
    // then the exact path's answer; then others.
    void serve(const httplib::Request &req, httplib::Response &res)
    {
        const std::string path = req.target.substr(0, req.target.find('?'));
        Handler handler;
        Answer answer;
        {
            std::lock_guard lock(mutex);
            for (const auto &[pattern, candidate] : handlers) {
                if (std::regex_match(path, pattern)) {
                    handler = candidate;
                    break;
                }
            }
            if (!handler) {
                const auto found = answers.find(path);
                answer = found != answers.end() ? found->second : others;
            }
        }
        // Outside the lock: a handler may stall on purpose.
        if (handler) {
            // Runs with no lock held, so a stalled handler holds up neither other requests nor the
            // test's calls.
            handler(req, res);
            return;
        }
        res.status = answer.status;
        res.set_content(answer.body, answer.content_type);
    }
};

TestServer::TestServer(Certificate certificate) : impl_(std::make_unique<Impl>())
{
    impl_->dir = make_temp_dir();
    const std::string cert_path = impl_->dir + "/cert.pem";
    const std::string key_path = impl_->dir + "/key.pem";
    make_certificate(certificate, cert_path, key_path);
    ca_file_ = cert_path;
    key_file_ = key_path;

    impl_->server = std::make_unique<httplib::SSLServer>(cert_path.c_str(), key_path.c_str());
    auto &server = *impl_->server;
    if (!server.is_valid())
        throw std::runtime_error("test server: the certificate was not accepted");
    // Short, so a stop() is not held up by a client that keeps its connection open.
    server.set_keep_alive_timeout(1);
    server.set_pre_routing_handler(
        [impl = impl_.get()](const httplib::Request &req, httplib::Response &) {
            impl->record(req);
            return httplib::Server::HandlerResponse::Unhandled;
        });
    // [\s\S] rather than ".": a decoded path may hold a line break.
    server.Get(R"([\s\S]*)",
               [impl = impl_.get()](const httplib::Request &req, httplib::Response &res) {
                   impl->serve(req, res);
               });

    // The kernel picks a free port; a value of zero or less means binding failed.
    port_ = server.bind_to_any_port("127.0.0.1");
    if (port_ <= 0)
        throw std::runtime_error("test server: cannot bind to 127.0.0.1");
    // done is set whenever listening ends, whether stopped or failed, so neither the wait below
    // nor the destructor's wait can spin forever.
    impl_->thread = std::thread([impl = impl_.get()] {
        impl->server->listen_after_bind();
        impl->done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Waits at most 5 s, and stops waiting at once if the listening thread has already ended.
    while (!server.is_running()) {
        if (impl_->done || std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("test server: did not start listening");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TestServer::~TestServer() = default;

std::string TestServer::base_url() const
{
    return "https://127.0.0.1:" + std::to_string(port_);
}

void TestServer::answer(const std::string &path, Answer answer)
{
    std::lock_guard lock(impl_->mutex);
    impl_->answers[path] = std::move(answer);
}

void TestServer::answer_others(Answer answer)
{
    std::lock_guard lock(impl_->mutex);
    impl_->others = std::move(answer);
}

void TestServer::handle(const std::string &pattern, Handler handler)
{
    std::lock_guard lock(impl_->mutex);
    // The pattern is compiled once, here, and a bad one throws std::regex_error from this call.
    impl_->handlers.emplace_back(std::regex(pattern), std::move(handler));
}

void TestServer::speak_tls_1_1_only()
{
    // Set on the server's shared context, so it applies to handshakes that begin after this call.
    SSL_CTX *context = impl_->server->ssl_context();
    // TLS 1.1 signs with SHA-1, which only security level 0 allows.
    SSL_CTX_set_security_level(context, 0);
    if (SSL_CTX_set_min_proto_version(context, TLS1_1_VERSION) != 1 ||
        SSL_CTX_set_max_proto_version(context, TLS1_1_VERSION) != 1)
        throw std::runtime_error("test server: cannot limit TLS to version 1.1");
}

std::vector<TestServer::Request> TestServer::requests() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

void TestServer::clear_requests()
{
    std::lock_guard lock(impl_->mutex);
    impl_->requests.clear();
}

std::string TestServer::data(const std::string &name)
{
    // Reads a file from the folder named by VARDELLE_TEST_DATA; it needs no server, which is why
    // it can be called without one.
    std::ifstream file(std::string(VARDELLE_TEST_DATA) + "/" + name, std::ios::binary);
    if (!file)
        throw std::runtime_error("test data not found: " + name);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}
