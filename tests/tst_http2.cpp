// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "support/app_window.h"
#include "support/delay_proxy.h"
#include "support/nginx_server.h"
#include "support/settings_text.h"
#include "support/test_server.h"
#include "support/test_util.h"
#include "support/work_dir.h"

#include <httplib.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <atomic>
#include <memory>
#include <optional>

// The lookups of the real window against nginx, a real HTTP/2 server, as the service speaks
// HTTP/2: each case reads nginx's access log to see which protocol and connection a lookup used.

namespace {

using Port = NginxServer::Port;

const QByteArray no_token_conf = free_conf_with("");
const std::string secret = "SECRET123";
const QByteArray secret_conf = token_conf_with(secret.c_str());

// nginx in front of the backend, or the reason it could not start.
std::unique_ptr<NginxServer> start_nginx(const TestServer &backend, std::string *error)
{
    try {
        return std::make_unique<NginxServer>(backend);
    } catch (const std::exception &failure) {
        *error = failure.what();
        return nullptr;
    }
}

#define START_NGINX(name, backend)                                                                 \
    std::string name##_error;                                                                      \
    const std::unique_ptr<NginxServer> name = start_nginx(backend, &name##_error);                 \
    QVERIFY2(name, name##_error.c_str())

// The main window in its working folder, looking up through base.
struct Window
{
    Window(const QByteArray &conf, const TestServer &backend, const std::string &base,
           long total_timeout_ms = 15000)
        : dir(conf), app(Vardelle::Services{.base_url = base,
                                            .http = {.ca_file = backend.ca_file(),
                                                     .total_timeout_ms = total_timeout_ms}})
    {}
    void search(const QString &typed)
    {
        QTest::keyClicks(app.find<QLineEdit>("ip"), typed);
        app.find<QPushButton>("btnSearch")->click();
    }
    QString pane() const { return app.pane(); }

    WorkDir dir;
    AppWindow app;
};

// A JSON object of exactly `size` bytes (at least 10).
std::string json_of_size(std::size_t size)
{
    return R"({"pad":")" + std::string(size - 10, 'x') + R"("})";
}

// Serves body in 16 KiB chunks, without a Content-Length.
void stream(httplib::Response &res, std::shared_ptr<const std::string> body)
{
    res.set_chunked_content_provider(
        "application/json", [body](std::size_t offset, httplib::DataSink &sink) {
            if (offset >= body->size()) {
                sink.done();
                return true;
            }
            return sink.write(body->data() + offset,
                              std::min<std::size_t>(16384, body->size() - offset));
        });
}

} // namespace

Q_DECLARE_METATYPE(NginxServer::Port)

class TestHttp2 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void lookups_reuse_one_connection_data();
    void lookups_reuse_one_connection();
    void error_answers_data();
    void error_answers();
    void redirects_data();
    void redirects();
    void body_cap_data();
    void body_cap();
    void header_cap_data();
    void header_cap();
    void connection_gone_between_lookups_data();
    void connection_gone_between_lookups();
    void stalled_stream_leaves_no_connection_behind();
    void lookup_as_the_server_closes_the_idle_connection();
    void failure_after_the_server_took_the_request_is_not_sent_again_data();
    void failure_after_the_server_took_the_request_is_not_sent_again();
};

void TestHttp2::lookups_reuse_one_connection_data()
{
    QTest::addColumn<Port>("port");
    QTest::addColumn<QByteArray>("conf");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("target"); // what the backend receives
    QTest::addColumn<QByteArray>("answer"); // a file under tests/data
    QTest::addColumn<QByteArray>("protocol");

    const QByteArray spaced_conf = token_conf_with("a b+c&d/e");
    for (const auto &[port, protocol] : {std::pair{Port::Http2, QByteArray("HTTP/2.0")},
                                         std::pair{Port::Http1, QByteArray("HTTP/1.1")}}) {
        QTest::addRow("%s, free, IPv4", protocol.constData())
            << port << no_token_conf << "8.8.8.8" << QByteArray("/8.8.8.8/json")
            << QByteArray("8.8.8.8-anonymous.json") << protocol;
        QTest::addRow("%s, token, IPv6 made canonical", protocol.constData())
            << port << spaced_conf << "2606:4700:4700:0:0:0:0:1111"
            << QByteArray("/2606:4700:4700::1111/?token=a%20b%2Bc%26d%2Fe")
            << QByteArray("2606-4700-4700--1111-token.json") << protocol;
    }
}

void TestHttp2::lookups_reuse_one_connection()
{
    QFETCH(Port, port);
    QFETCH(QByteArray, conf);
    QFETCH(QString, typed);
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, answer);
    QFETCH(QByteArray, protocol);

    TestServer backend;
    const std::string path = target.toStdString().substr(0, target.toStdString().find('?'));
    backend.answer(path, {200, TestServer::data(answer.toStdString())});
    START_NGINX(nginx, backend);
    Window window(conf, backend, nginx->base_url(port));

    for (int lookup = 1; lookup <= 3; ++lookup) {
        window.search(typed);
        QCOMPARE(window.app.msg(), QStringLiteral("Request ok."));
        QVERIFY(window.pane().startsWith(QStringLiteral("ip ")));
    }
    const auto requests = backend.requests();
    QCOMPARE(requests.size(), std::size_t(3));
    QCOMPARE(requests[0].target, target.toStdString());

    const auto log = nginx->log(3);
    QCOMPARE(log.size(), std::size_t(3));
    for (std::size_t i = 0; i < log.size(); ++i) {
        QCOMPARE(log[i].protocol, protocol.toStdString());
        QCOMPARE(log[i].uri, target.toStdString());
        QCOMPARE(log[i].connection, log[0].connection);
        QCOMPARE(log[i].requests, static_cast<long>(i + 1));
    }
}

void TestHttp2::error_answers_data()
{
    QTest::addColumn<QByteArray>("conf");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("shown_path"); // the URL's path on the message line

    QTest::addRow("404, free") << no_token_conf << 404 << QByteArray("404-wrong-ip.json")
                               << "/8.8.8.8/json";
    QTest::addRow("429, token masked")
        << secret_conf << 429 << QByteArray("429-rate-limit.json") << "/8.8.8.8/?token=***";
}

void TestHttp2::error_answers()
{
    QFETCH(QByteArray, conf);
    QFETCH(int, status);
    QFETCH(QByteArray, answer);
    QFETCH(QString, shown_path);

    TestServer backend;
    backend.answer("/8.8.8.8/json", {status, TestServer::data(answer.toStdString())});
    backend.answer("/8.8.8.8/", {status, TestServer::data(answer.toStdString())});
    START_NGINX(nginx, backend);
    Window window(conf, backend, nginx->base_url());

    window.search("8.8.8.8");
    QCOMPARE(window.app.msg(), "Error searching the IP:\nProblem with the request.\nURL: " +
                                   QString::fromStdString(nginx->base_url()) + shown_path);
    QVERIFY(window.pane().isEmpty());
    const auto log = nginx->log(1);
    QCOMPARE(log.size(), std::size_t(1));
    QCOMPARE(log[0].protocol, std::string("HTTP/2.0"));
    QCOMPARE(log[0].status, status);
}

void TestHttp2::redirects_data()
{
    QTest::addColumn<QByteArray>("location"); // "FRONT" stands for nginx's address and port
    QTest::addColumn<QString>("message");     // "FRONT" likewise
    QTest::addColumn<int>("lookups_seen");    // requests in nginx's log

    QTest::addRow("301 to https followed")
        << QByteArray("https://FRONT/8.8.8.8/?token=" + QByteArray::fromStdString(secret))
        << "Request ok." << 2;
    QTest::addRow("301 to http refused")
        << QByteArray("http://FRONT/8.8.8.8/?token=" + QByteArray::fromStdString(secret))
        << "Error searching the IP:\nthe service redirected to http://FRONT/8.8.8.8/, which is not "
           "HTTPS"
        << 1;
}

void TestHttp2::redirects()
{
    QFETCH(QByteArray, location);
    QFETCH(QString, message);
    QFETCH(int, lookups_seen);

    TestServer backend;
    backend.answer("/8.8.8.8/", {200, TestServer::data("8.8.8.8-anonymous.json")});
    START_NGINX(nginx, backend);
    const QByteArray front = "127.0.0.1:" + QByteArray::number(nginx->port());
    const std::string to = location.replace("FRONT", front).toStdString();
    backend.handle("/moved/.*", [to](const httplib::Request &, httplib::Response &res) {
        res.status = 301;
        res.set_header("Location", to);
    });
    Window window(secret_conf, backend, nginx->base_url() + "/moved");

    window.search("8.8.8.8");
    QCOMPARE(window.app.msg(), message.replace("FRONT", QString::fromLatin1(front)));
    QVERIFY(!window.app.msg().contains(QString::fromStdString(secret)));
    const auto log = nginx->log(std::size_t(lookups_seen));
    QCOMPARE(log.size(), std::size_t(lookups_seen));
    QCOMPARE(log[0].status, 301);
    for (const auto &entry : log) {
        QCOMPARE(entry.protocol, std::string("HTTP/2.0"));
        QCOMPARE(entry.connection, log[0].connection); // the redirect reuses the connection
    }
}

void TestHttp2::body_cap_data()
{
    QTest::addColumn<qulonglong>("size");
    QTest::addColumn<bool>("streamed"); // else nginx serves a file, with its Content-Length
    QTest::addColumn<QString>("message");

    constexpr qulonglong MiB = 1 << 20;
    const QString refused = "Error searching the IP:\nthe answer is larger than 1 MiB";
    QTest::addRow("Content-Length, 1 MiB + 1 refused") << MiB + 1 << false << refused;
    QTest::addRow("streamed, 1 MiB + 1 refused") << MiB + 1 << true << refused;
    QTest::addRow("Content-Length, 1 MiB accepted") << MiB << false << "Request ok.";
    QTest::addRow("streamed, 1 MiB accepted") << MiB << true << "Request ok.";
    QTest::addRow("streamed, just under 1 MiB accepted") << MiB - 1 << true << "Request ok.";
}

void TestHttp2::body_cap()
{
    QFETCH(qulonglong, size);
    QFETCH(bool, streamed);
    QFETCH(QString, message);

    const auto body = std::make_shared<const std::string>(json_of_size(size));
    TestServer backend;
    backend.handle("/stream/.*",
                   [body](const httplib::Request &, httplib::Response &res) { stream(res, body); });
    START_NGINX(nginx, backend);
    nginx->write_file("8.8.8.8/json", *body);
    Window window(no_token_conf, backend, nginx->base_url() + (streamed ? "/stream" : "/files"));

    window.search("8.8.8.8");
    QCOMPARE(window.app.msg(), message);
    const auto log = nginx->log(1);
    QCOMPARE(log.size(), std::size_t(1));
    QCOMPARE(log[0].protocol, std::string("HTTP/2.0"));
}

void TestHttp2::header_cap_data()
{
    QTest::addColumn<int>("headers");
    QTest::addColumn<int>("each"); // bytes in each header's value
    QTest::addColumn<QString>("message");

    const QString refused = "Error searching the IP:\nthe answer's headers are larger than 100 KiB";
    QTest::addRow("2,000 of 100 bytes refused") << 2000 << 100 << refused;
    // One header of more than 64 KiB nghttp2 refuses itself, before the client sees it; libcurl
    // then reports an empty reply.
    QTest::addRow("two of 60 KB refused") << 2 << 60000 << refused;
    QTest::addRow("500 of 100 bytes pass") << 500 << 100 << "Request ok.";
}

// The answer's headers are held to the same cap, and told in the same words, as over HTTP/1.1.
void TestHttp2::header_cap()
{
    QFETCH(int, headers);
    QFETCH(int, each);
    QFETCH(QString, message);

    TestServer backend;
    backend.handle(
        "/8.8.8.8/json", [headers, each](const httplib::Request &, httplib::Response &res) {
            for (int i = 0; i < headers; ++i)
                res.set_header("X-Pad-" + std::to_string(i), std::string(std::size_t(each), 'x'));
            res.set_content(TestServer::data("8.8.8.8-anonymous.json"), "application/json");
        });
    START_NGINX(nginx, backend);
    Window window(no_token_conf, backend, nginx->base_url());

    window.search("8.8.8.8");
    QCOMPARE(window.app.msg(), message);
    const auto log = nginx->log(1);
    QCOMPARE(log.size(), std::size_t(1));
    QCOMPARE(log[0].protocol, std::string("HTTP/2.0"));
    QCOMPARE(log[0].status, 200);
}

void TestHttp2::connection_gone_between_lookups_data()
{
    QTest::addColumn<Port>("port");
    QTest::addColumn<bool>("restart");

    QTest::addRow("one request per connection: GOAWAY") << Port::OneRequest << false;
    QTest::addRow("server stopped and started again") << Port::Http2 << true;
}

// The next lookup works, on a new connection: none that the server ended is used again.
void TestHttp2::connection_gone_between_lookups()
{
    QFETCH(Port, port);
    QFETCH(bool, restart);

    TestServer backend;
    backend.answer("/8.8.8.8/json", {200, TestServer::data("8.8.8.8-anonymous.json")});
    START_NGINX(nginx, backend);
    Window window(no_token_conf, backend, nginx->base_url(port));

    window.search("8.8.8.8");
    QCOMPARE(window.app.msg(), QStringLiteral("Request ok."));
    QCOMPARE(nginx->log(1).size(), std::size_t(1));
    if (restart) {
        nginx->stop();
        try {
            nginx->start();
        } catch (const std::exception &error) {
            QFAIL(error.what());
        }
    }
    window.search("8.8.8.8");
    QCOMPARE(window.app.msg(), QStringLiteral("Request ok."));

    const auto log = nginx->log(2);
    QCOMPARE(log.size(), std::size_t(2));
    for (const auto &entry : log) {
        QCOMPARE(entry.protocol, std::string("HTTP/2.0"));
        QCOMPARE(entry.requests, 1L); // each the first request on its connection
    }
    if (!restart) // a restarted nginx counts its connections from 1 again
        QVERIFY(log[0].connection != log[1].connection);
}

// libcurl keeps an HTTP/2 connection cached after a stream on it timed out; the lookup after one
// must still work, and on a connection of its own.
void TestHttp2::stalled_stream_leaves_no_connection_behind()
{
    std::atomic<bool> release{false};
    std::atomic<int> seen{0};
    TestServer backend;
    struct Release
    {
        std::atomic<bool> &flag;
        ~Release() { flag = true; } // before the backend goes: it waits for its handlers
    } release_at_end{release};
    const auto answer =
        std::make_shared<const std::string>(TestServer::data("8.8.8.8-anonymous.json"));
    backend.handle("/8.8.8.8/json", [&](const httplib::Request &, httplib::Response &res) {
        if (seen++ > 0) {
            stream(res, answer);
            return;
        }
        // Headers go out, then the body never comes (for at most 10 s).
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        res.set_chunked_content_provider(
            "application/json", [&release, until](std::size_t, httplib::DataSink &) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                return !release && std::chrono::steady_clock::now() < until;
            });
    });
    START_NGINX(nginx, backend);
    Window window(no_token_conf, backend, nginx->base_url(), 2000);

    window.search("8.8.8.8");
    QVERIFY2(window.app.msg().startsWith("Error searching the IP:\nOperation timed out after"),
             qPrintable(window.app.msg()));
    window.search("8.8.8.8");
    QCOMPARE(window.app.msg(), QStringLiteral("Request ok."));

    const auto log = nginx->log(2);
    QCOMPARE(log.size(), std::size_t(2));
    QCOMPARE(log[0].protocol, std::string("HTTP/2.0"));
    QCOMPARE(log[1].protocol, std::string("HTTP/2.0"));
    QVERIFY(log[0].connection != log[1].connection);
}

// nginx ends a connection left idle for a while with a GOAWAY that names the last stream it
// served. A lookup sent within a round trip of that moment goes out on the kept connection, which
// nginx has closed by the time the request reaches it: the lookup is sent once more, on a new
// connection, and the user sees the answer. nginx serves each lookup once.
void TestHttp2::lookup_as_the_server_closes_the_idle_connection()
{
    TestServer backend;
    backend.answer("/8.8.8.8/json", {200, TestServer::data("8.8.8.8-anonymous.json")});
    START_NGINX(nginx, backend);
    // A link with a round trip of 100 ms: the moment to hit is as long.
    constexpr int delay_ms = 50;
    const DelayProxy link(nginx->port(Port::ShortIdle), std::chrono::milliseconds(delay_ms));
    Window window(no_token_conf, backend, link.base_url());

    constexpr int rounds = 8;
    window.search("8.8.8.8");
    QCOMPARE(window.app.msg(), QStringLiteral("Request ok."));
    for (int round = 1; round <= rounds; ++round) {
        // The answer left nginx one delay before it arrived here, and nginx's idle clock started
        // then: the request reaches nginx a delay after it is sent, just after nginx closed.
        QTest::qSleep(NginxServer::short_idle_ms - delay_ms - 10);
        window.search("8.8.8.8");
        QVERIFY2(window.app.msg() == QStringLiteral("Request ok."),
                 qPrintable(QString("round %1: %2").arg(round).arg(window.app.msg())));
    }
    const auto log = nginx->log(rounds + 1);
    QCOMPARE(log.size(), std::size_t(rounds + 1));
    for (const auto &entry : log) {
        QCOMPARE(entry.status, 200);
        QCOMPARE(entry.requests, 1L); // each on a connection of its own: nginx closed the last
    }
    QCOMPARE(backend.requests().size(), std::size_t(rounds + 1));
}

void TestHttp2::failure_after_the_server_took_the_request_is_not_sent_again_data()
{
    QTest::addColumn<Port>("port");
    QTest::addColumn<bool>("kept"); // the failing lookup goes on the connection of one before
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("taken"); // how often nginx took the failing request

    // A new connection's failure is its own.
    QTest::addRow("HTTP/2, new connection")
        << Port::Http2 << false << "HTTP/2 stream 1 was not closed cleanly: PROTOCOL_ERROR (err 1)"
        << 1;
    QTest::addRow("HTTP/1.1, new connection")
        << Port::Http1 << false << "Empty reply from server" << 1;
    // A stream reset by the server, which may have served it, is not sent again.
    QTest::addRow("HTTP/2, kept connection")
        << Port::Http2 << true << "HTTP/2 stream 3 was not closed cleanly: PROTOCOL_ERROR (err 1)"
        << 1;
    // An HTTP/1.1 connection closed before any answer may have been closed as the request went
    // out (libcurl itself sends it once more, on a new connection); that one's failure is final.
    QTest::addRow("HTTP/1.1, kept connection")
        << Port::Http1 << true << "Empty reply from server" << 2;
}

// nginx takes the request and ends the connection without an answer: the lookup fails in
// libcurl's words, and the request is not sent again but where the rule above allows it, once.
void TestHttp2::failure_after_the_server_took_the_request_is_not_sent_again()
{
    QFETCH(Port, port);
    QFETCH(bool, kept);
    QFETCH(QString, reason);
    QFETCH(int, taken);

    TestServer backend;
    backend.answer("/8.8.8.8/json", {200, TestServer::data("8.8.8.8-anonymous.json")});
    START_NGINX(nginx, backend);
    Window window(no_token_conf, backend, nginx->base_url(port));
    if (kept) {
        window.search("8.8.8.8");
        QCOMPARE(window.app.msg(), QStringLiteral("Request ok."));
    }
    window.search("1.1.1.1"); // nginx ends it without an answer
    QCOMPARE(window.app.msg(), "Error searching the IP:\n" + reason);

    const std::size_t entries = std::size_t(taken + (kept ? 1 : 0));
    QCOMPARE(nginx->log(entries).size(), entries);
    // Any request sent again went out before the lookup ended; nginx logs it as it ends it.
    QTest::qSleep(200);
    const auto log = nginx->log(0);
    QCOMPARE(log.size(), entries);
    for (std::size_t i = kept ? 1 : 0; i < log.size(); ++i) {
        QCOMPARE(log[i].status, 444);
        QCOMPARE(log[i].uri, std::string("/1.1.1.1/json"));
    }
}

QTEST_MAIN(TestHttp2)
#include "tst_http2.moc"
