// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "https/https_client.h"
#include "support/local_socket.h"
#include "support/test_server.h"
#include "support/test_util.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <optional>
#include <stdexcept>

namespace {

enum class Failure { Refused, Expired, WrongHost, Untrusted, NoHandshake, Stalled, NotHttps };

https::HttpOptions trusting(const TestServer &server)
{
    https::HttpOptions options;
    options.ca_file = server.ca_file();
    return options;
}

// The error text get() throws, or nullopt when it returned.
std::optional<std::string> error_of(https::HttpClient &client, const std::string &url,
                                    const https::HttpOptions &options)
{
    try {
        client.get(url, options);
    } catch (const std::runtime_error &error) {
        return std::string(error.what());
    }
    return std::nullopt;
}

// Sets an environment variable, or removes it when value is null, for the life of the object.
class ScopedVariable
{
public:
    ScopedVariable(const char *name, const char *value) : name_(name)
    {
        if (qEnvironmentVariableIsSet(name))
            old_ = qgetenv(name);
        value ? qputenv(name, value) : qunsetenv(name);
    }
    ~ScopedVariable() { old_ ? qputenv(name_, *old_) : qunsetenv(name_); }
    ScopedVariable(const ScopedVariable &) = delete;
    ScopedVariable &operator=(const ScopedVariable &) = delete;

private:
    const char *name_;
    std::optional<QByteArray> old_;
};

} // namespace

Q_DECLARE_METATYPE(Failure)

class TestHttpsGet : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void answers_data();
    void answers();
    void request_target_keeps_encoding();
    void body_cap_data();
    void body_cap();
    void redirects_data();
    void redirects();
    void refused_redirect_text_data();
    void refused_redirect_text();
    void failures_data();
    void failures();
    void query_hidden_where_curl_repeats_it_data();
    void query_hidden_where_curl_repeats_it();
    void too_large_headers_data();
    void too_large_headers();
    void connection_kept_after_200_only_data();
    void connection_kept_after_200_only();
    void proxy_variables_ignored_data();
    void proxy_variables_ignored();
    void trusts_a_hashed_ca_folder_data();
    void trusts_a_hashed_ca_folder();
};

void TestHttpsGet::answers_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");

    QTest::addRow("200 with body")
        << 200 << QByteArray::fromStdString(TestServer::data("8.8.8.8-anonymous.json"));
    QTest::addRow("200 empty") << 200 << QByteArray();
    QTest::addRow("404 is an answer, not an error")
        << 404 << QByteArray::fromStdString(TestServer::data("404-wrong-ip.json"));
    QTest::addRow("429") << 429
                         << QByteArray::fromStdString(TestServer::data("429-rate-limit.json"));
}

void TestHttpsGet::answers()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    TestServer server;
    server.answer("/8.8.8.8/json", {status, to_std(body)});

    https::HttpClient client;
    const https::HttpResponse response =
        client.get(server.base_url() + "/8.8.8.8/json", trusting(server));
    QCOMPARE(response.status, status);
    QCOMPARE(response.body, to_std(body));
}

void TestHttpsGet::request_target_keeps_encoding()
{
    TestServer server;
    server.answer("/2606%3A4700%3A%3A1111/json", {200, "{}"});

    https::HttpClient client;
    const https::HttpResponse response = client.get(
        server.base_url() + "/2606%3A4700%3A%3A1111/json?token=a%20b%26c%2Fd", trusting(server));
    QCOMPARE(response.status, 200L);

    const auto requests = server.requests();
    QCOMPARE(requests.size(), std::size_t(1));
    QCOMPARE(requests[0].path, std::string("/2606%3A4700%3A%3A1111/json"));
    QCOMPARE(requests[0].query, std::string("token=a%20b%26c%2Fd"));
    QCOMPARE(requests[0].target, std::string("/2606%3A4700%3A%3A1111/json?token=a%20b%26c%2Fd"));
}

void TestHttpsGet::body_cap_data()
{
    QTest::addColumn<qulonglong>("max_body");
    QTest::addColumn<qulonglong>("size");
    QTest::addColumn<bool>("chunked");
    QTest::addColumn<QByteArray>("error");

    constexpr qulonglong MiB = 1 << 20;
    const QByteArray too_large = "the answer is larger than 1 MiB";
    QTest::addRow("Content-Length, 1 MiB + 1") << MiB << MiB + 1 << false << too_large;
    QTest::addRow("chunked, 1 MiB + 1") << MiB << MiB + 1 << true << too_large;
    QTest::addRow("Content-Length, exactly 1 MiB") << MiB << MiB << false << QByteArray();
    QTest::addRow("chunked, exactly 1 MiB") << MiB << MiB << true << QByteArray();
    QTest::addRow("chunked, 64 KiB cap")
        << 64ULL * 1024 << 100000ULL << true << QByteArray("the answer is larger than 64 KiB");
    QTest::addRow("Content-Length, 1000 byte cap")
        << 1000ULL << 1001ULL << false << QByteArray("the answer is larger than 1000 bytes");
}

void TestHttpsGet::body_cap()
{
    QFETCH(qulonglong, max_body);
    QFETCH(qulonglong, size);
    QFETCH(bool, chunked);
    QFETCH(QByteArray, error);

    const std::string body(size, 'x'); // outlives the server, which may still be sending it
    TestServer server;
    server.handle("/big", [&body, chunked](const httplib::Request &, httplib::Response &res) {
        if (!chunked) {
            res.set_content(body, "application/json");
            return;
        }
        res.set_chunked_content_provider(
            "application/json", [&body](std::size_t offset, httplib::DataSink &sink) {
                if (offset >= body.size()) {
                    sink.done();
                    return true;
                }
                return sink.write(body.data() + offset,
                                  std::min<std::size_t>(16384, body.size() - offset));
            });
    });

    https::HttpClient client;
    https::HttpOptions options = trusting(server);
    options.max_body = max_body;
    if (error.isEmpty()) {
        QCOMPARE(client.get(server.base_url() + "/big", options).body.size(), body.size());
        return;
    }
    const auto text = error_of(client, server.base_url() + "/big", options);
    QVERIFY(text);
    QCOMPARE(*text, to_std(error));
}

void TestHttpsGet::redirects_data()
{
    QTest::addColumn<QByteArray>("location"); // "PORT" stands for the server's port
    QTest::addColumn<long>("status");         // 0: an error is expected
    QTest::addColumn<QByteArray>("error");
    QTest::addColumn<int>("requests");

    QTest::addRow("https followed") << QByteArray("/end") << 200L << QByteArray() << 2;
    QTest::addRow("absolute https followed")
        << QByteArray("https://127.0.0.1:PORT/end") << 200L << QByteArray() << 2;
    QTest::addRow("to http refused")
        << QByteArray("http://127.0.0.1:PORT/end") << 0L
        << QByteArray("the service redirected to http://127.0.0.1:PORT/end, which is not HTTPS")
        << 1;
    // The first request and five redirects, then curl gives up.
    QTest::addRow("loop stops") << QByteArray("/start") << 0L
                                << QByteArray("Maximum (5) redirects followed") << 6;
}

void TestHttpsGet::redirects()
{
    QFETCH(QByteArray, location);
    QFETCH(long, status);
    QFETCH(QByteArray, error);
    QFETCH(int, requests);

    TestServer server;
    const std::string target = to_std(location.replace("PORT", QByteArray::number(server.port())));
    server.handle("/start", [&target](const httplib::Request &, httplib::Response &res) {
        res.set_redirect(target);
    });
    server.answer("/end", {200, "done"});

    https::HttpClient client;
    const std::string url = server.base_url() + "/start";
    if (status != 0) {
        const https::HttpResponse response = client.get(url, trusting(server));
        QCOMPARE(response.status, status);
        QCOMPARE(response.body, std::string("done"));
    } else {
        const auto text = error_of(client, url, trusting(server));
        QVERIFY(text);
        const std::string expected =
            to_std(error.replace("PORT", QByteArray::number(server.port())));
        QVERIFY2(text->find(expected) != std::string::npos, text->c_str());
    }
    QCOMPARE(server.requests().size(), std::size_t(requests));
}

void TestHttpsGet::refused_redirect_text_data()
{
    QTest::addColumn<QByteArray>("location");
    QTest::addColumn<QByteArray>("shown"); // what follows "the service redirected to "

    QTest::addRow("query and fragment left out")
        << QByteArray("http://127.0.0.1:9/end?token=SECRET123#SECRET123")
        << QByteArray("http://127.0.0.1:9/end");
    QTest::addRow("user and password left out")
        << QByteArray("http://SECRET123:SECRET123@127.0.0.1:9/end")
        << QByteArray("http://127.0.0.1:9/end");
    QTest::addRow("other scheme") << QByteArray("ftp://127.0.0.1:9/a")
                                  << QByteArray("ftp://127.0.0.1:9/a");
    QTest::addRow("long address cut")
        << "http://127.0.0.1:9/" + QByteArray(200, 'a')
        << "http://127.0.0.1:9/" + QByteArray(61, 'a') + "\xe2\x80\xa6";
    // curl sends what is not ASCII percent-encoded, so a direction mark cannot act.
    QTest::addRow("direction override and zero-width space")
        << QByteArray("http://127.0.0.1:9/a\xe2\x80\xae"
                      "b\xe2\x80\x8b")
        << QByteArray("http://127.0.0.1:9/a%e2%80%aeb%e2%80%8b");
}

// Where a refused redirect led is outside input on a plain-text line: it must not carry a secret,
// a character that changes how the line reads, or an unbounded length.
void TestHttpsGet::refused_redirect_text()
{
    QFETCH(QByteArray, location);
    QFETCH(QByteArray, shown);

    TestServer server;
    server.handle("/start", [&location](const httplib::Request &, httplib::Response &res) {
        res.status = 301;
        res.set_header("Location", to_std(location));
    });
    https::HttpClient client;
    const auto text = error_of(client, server.base_url() + "/start", trusting(server));
    QVERIFY(text);
    QCOMPARE(*text, "the service redirected to " + to_std(shown) + ", which is not HTTPS");
}

void TestHttpsGet::failures_data()
{
    QTest::addColumn<Failure>("failure");
    QTest::addColumn<QByteArray>("error");

    QTest::addRow("connection refused") << Failure::Refused << QByteArray("Failed to connect");
    QTest::addRow("expired certificate")
        << Failure::Expired << QByteArray("SSL certificate problem: certificate has expired");
    QTest::addRow("certificate for another host")
        << Failure::WrongHost << QByteArray("no alternative certificate subject name matches");
    QTest::addRow("certificate not trusted")
        << Failure::Untrusted << QByteArray("SSL certificate problem: self-signed certificate");
    QTest::addRow("accepts, never answers")
        // "SSL connection timeout", or "Connection timed out after ..." on a loaded machine.
        << Failure::NoHandshake << QByteArray("onnection time");
    QTest::addRow("headers, then silence")
        << Failure::Stalled << QByteArray("Operation timed out after");
    QTest::addRow("not https") << Failure::NotHttps
                               << QByteArray("only https:// addresses are allowed");
}

// Every failure gives a text naming the cause, never the query, and well within its bounds.
void TestHttpsGet::failures()
{
    QFETCH(Failure, failure);
    QFETCH(QByteArray, error);

    std::optional<TestServer> server;
    std::optional<LocalSocket> socket;
    std::string base;
    https::HttpOptions options;
    options.connect_timeout_ms = 2000;
    options.total_timeout_ms = 3000;
    switch (failure) {
    case Failure::Refused:
        socket.emplace(false); // bound, never listening: the port is ours and refuses
        base = socket->base_url();
        break;
    case Failure::NoHandshake:
        socket.emplace(true);
        base = socket->base_url();
        options.connect_timeout_ms = 200;
        options.total_timeout_ms = 300;
        break;
    case Failure::Expired:
        server.emplace(TestServer::Certificate::Expired);
        break;
    case Failure::WrongHost:
        server.emplace(TestServer::Certificate::WrongHost);
        break;
    case Failure::Untrusted:
    case Failure::Stalled:
    case Failure::NotHttps:
        server.emplace();
        break;
    }
    if (server) {
        base = failure == Failure::NotHttps ? "http://127.0.0.1:" + std::to_string(server->port())
                                            : server->base_url();
        if (failure != Failure::Untrusted)
            options.ca_file = server->ca_file();
    }
    if (failure == Failure::Stalled) {
        // Headers go out, then the body never comes.
        server->handle("/.*", [](const httplib::Request &, httplib::Response &res) {
            res.set_chunked_content_provider(
                "application/json", [](std::size_t, httplib::DataSink &) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    return true;
                });
        });
        options.connect_timeout_ms = 200;
        options.total_timeout_ms = 300;
    }

    https::HttpClient client;
    QElapsedTimer timer;
    timer.start();
    const auto text = error_of(client, base + "/8.8.8.8/json?token=SECRET123", options);
    QVERIFY(timer.elapsed() < 10000);
    QVERIFY(text);
    QVERIFY2(text->find(to_std(error)) != std::string::npos, text->c_str());
    QVERIFY2(text->find("SECRET123") == std::string::npos, text->c_str());
    if (failure == Failure::NotHttps)
        QVERIFY(server->requests().empty());
}

void TestHttpsGet::query_hidden_where_curl_repeats_it_data()
{
    QTest::addColumn<QByteArray>("query");
    // curl's text names the host, and here the query is that same text, or a part of it found
    // twice there.
    QTest::addRow("the host") << QByteArray("127.0.0.1");
    QTest::addRow("twice in the host") << QByteArray(".0");
}

void TestHttpsGet::query_hidden_where_curl_repeats_it()
{
    QFETCH(QByteArray, query);
    const LocalSocket socket(false);
    const std::string base = socket.base_url();

    https::HttpClient client;
    const auto text = error_of(client, base + "/json?" + to_std(query), {});
    QVERIFY(text);
    QVERIFY2(text->find(to_std(query)) == std::string::npos, text->c_str());
    QVERIFY2(text->find("***") != std::string::npos, text->c_str());
}

void TestHttpsGet::too_large_headers_data()
{
    QTest::addColumn<int>("headers");
    QTest::addColumn<int>("each"); // bytes in each header's value
    QTest::addColumn<QByteArray>("error");

    const QByteArray refused = "the answer's headers are larger than 100 KiB";
    QTest::addRow("one of 200 KB") << 1 << 200000 << refused;
    QTest::addRow("2,000 of 100 bytes") << 2000 << 100 << refused;
    QTest::addRow("one of 50 KB passes") << 1 << 50000 << QByteArray();
    QTest::addRow("500 of 100 bytes pass") << 500 << 100 << QByteArray();
}

// The answer's headers are bounded as its body is, in a sentence of ours.
void TestHttpsGet::too_large_headers()
{
    QFETCH(int, headers);
    QFETCH(int, each);
    QFETCH(QByteArray, error);

    TestServer server;
    server.handle(
        "/8.8.8.8/json", [headers, each](const httplib::Request &, httplib::Response &res) {
            for (int i = 0; i < headers; ++i)
                res.set_header("X-Pad-" + std::to_string(i), std::string(std::size_t(each), 'x'));
            res.set_content("{}", "application/json");
        });
    https::HttpClient client;
    const std::string url = server.base_url() + "/8.8.8.8/json?token=SECRET123";
    if (error.isEmpty()) {
        QCOMPARE(client.get(url, trusting(server)).status, 200L);
        return;
    }
    const auto text = error_of(client, url, trusting(server));
    QVERIFY(text);
    QCOMPARE(*text, to_std(error));
}

void TestHttpsGet::connection_kept_after_200_only_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("kept"); // the GET after it goes on the same connection

    QTest::addRow("200: kept") << 200 << QByteArray("{}") << true;
    // A 204 has no body by definition: the bytes sent all the same would start the next answer.
    QTest::addRow("204 with a body: dropped")
        << 204 << QByteArray("{\"ip\": \"8.8.8.8\"}") << false;
    QTest::addRow("404: dropped") << 404 << QByteArray("{}") << false;
    QTest::addRow("500 without a body: dropped") << 500 << QByteArray() << false;
}

void TestHttpsGet::connection_kept_after_200_only()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, kept);

    TestServer server;
    server.answer("/first", {status, to_std(body)});
    server.answer("/second", {200, R"({"ip": "1.1.1.1"})"});
    https::HttpClient client;

    QCOMPARE(client.get(server.base_url() + "/first", trusting(server)).status, long(status));
    https::HttpResponse second;
    try {
        second = client.get(server.base_url() + "/second", trusting(server));
    } catch (const std::runtime_error &error) {
        QFAIL(error.what());
    }
    QCOMPARE(second.status, 200L);
    QCOMPARE(second.body, std::string(R"({"ip": "1.1.1.1"})"));
    const auto requests = server.requests();
    QCOMPARE(requests.size(), std::size_t(2));
    QCOMPARE(requests[0].client_port == requests[1].client_port, kept);
}

void TestHttpsGet::proxy_variables_ignored_data()
{
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<QByteArray>("scheme");

    QTest::addRow("https_proxy") << QByteArray("https_proxy") << QByteArray("http");
    QTest::addRow("HTTPS_PROXY") << QByteArray("HTTPS_PROXY") << QByteArray("http");
    QTest::addRow("ALL_PROXY") << QByteArray("ALL_PROXY") << QByteArray("http");
    QTest::addRow("all_proxy, SOCKS") << QByteArray("all_proxy") << QByteArray("socks5h");
}

// A proxy named in the environment would carry the lookup, token included, or break it: the
// request goes straight to the service, and the stand-in proxy sees no connection.
void TestHttpsGet::proxy_variables_ignored()
{
    QFETCH(QByteArray, variable);
    QFETCH(QByteArray, scheme);

    TestServer server;
    server.answer("/8.8.8.8/json", {200, "{}"});
    const LocalSocket proxy(true);
    const QByteArray address = scheme + "://127.0.0.1:" + QByteArray::number(proxy.port());
    const ScopedVariable set(variable.constData(), address.constData());
    // Else a no_proxy naming 127.0.0.1 would hide the fault.
    const ScopedVariable no_proxy("no_proxy", nullptr);
    const ScopedVariable no_proxy_upper("NO_PROXY", nullptr);

    https::HttpClient client;
    https::HttpOptions options = trusting(server);
    options.connect_timeout_ms = 1000;
    options.total_timeout_ms = 2000;
    const auto text = error_of(client, server.base_url() + "/8.8.8.8/json", options);
    QVERIFY2(!text, text->c_str());
    QCOMPARE(server.requests().size(), std::size_t(1));
    pollfd waiting{proxy.fd(), POLLIN, 0};
    QCOMPARE(::poll(&waiting, 1, 0), 0); // no connection waits to be accepted
}

void TestHttpsGet::trusts_a_hashed_ca_folder_data()
{
    QTest::addColumn<bool>("holds_the_ca");
    QTest::addColumn<QByteArray>("error");

    QTest::addRow("the server's CA in it") << true << QByteArray();
    QTest::addRow("an empty folder")
        << false << QByteArray("SSL certificate problem: self-signed certificate");
}

// A folder is trusted as the system's folder is (where the shipped program finds its CAs): by
// the certificates named there by their subject's hash.
void TestHttpsGet::trusts_a_hashed_ca_folder()
{
    QFETCH(bool, holds_the_ca);
    QFETCH(QByteArray, error);

    TestServer server;
    server.answer("/8.8.8.8/json", {200, "{}"});
    const QTemporaryDir folder;
    if (holds_the_ca) {
        X509 *ca = nullptr;
        if (FILE *pem = std::fopen(server.ca_file().c_str(), "r")) {
            ca = PEM_read_X509(pem, nullptr, nullptr, nullptr);
            std::fclose(pem);
        }
        QVERIFY(ca);
        char name[16];
        std::snprintf(name, sizeof name, "%08lx.0", X509_subject_name_hash(ca));
        X509_free(ca);
        QVERIFY(QFile::copy(QString::fromStdString(server.ca_file()), folder.filePath(name)));
    }
    https::HttpClient client;
    https::HttpOptions options;
    options.ca_file = folder.path().toStdString();
    const auto text = error_of(client, server.base_url() + "/8.8.8.8/json", options);
    if (error.isEmpty())
        QVERIFY2(!text, text->c_str());
    else
        QCOMPARE(text.value_or("no error"), to_std(error));
}

QTEST_APPLESS_MAIN(TestHttpsGet)
#include "tst_https_get.moc"
