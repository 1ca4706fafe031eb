// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "support/app_window.h"
#include "support/local_socket.h"
#include "support/settings_text.h"
#include "support/test_server.h"
#include "support/test_util.h"
#include "support/work_dir.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// How the other end misbehaves when asked about 8.8.8.8.
enum class Behaviour {
    Refuses,
    ClosesMidBody,
    NeverAnswers,
    ByteASecond,
    OverCapWithLength,
    OverCapChunked,
    RedirectsToHttp,
    RedirectsToItself,
    SelfSigned,
    Expired,
    WrongHost,
    LargeHeader,
    Answers, // with the row's status and body
};

constexpr const char *token = "TOK-SECRET-42";
const QByteArray secret_conf = token_conf_with(token);
constexpr std::size_t cap = 1 << 20;

// A TCP socket on 127.0.0.1 with an ephemeral port. Bound but not listening, it refuses every
// connection; listening, it accepts them and never sends a byte.
class RawSocket
{
public:
    explicit RawSocket(bool listening) : socket_(listening)
    {
        if (listening)
            thread_ = std::thread([this] { accept_and_hold(); });
    }
    ~RawSocket()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        for (const int fd : accepted_)
            ::close(fd);
    }
    RawSocket(const RawSocket &) = delete;
    RawSocket &operator=(const RawSocket &) = delete;

    int port() const { return socket_.port(); }
    std::string base_url() const { return socket_.base_url(); }

private:
    void accept_and_hold()
    {
        while (!stop_) {
            pollfd ready{socket_.fd(), POLLIN, 0};
            if (::poll(&ready, 1, 20) > 0) {
                if (const int fd = ::accept(socket_.fd(), nullptr, nullptr); fd >= 0)
                    accepted_.push_back(fd);
            }
        }
    }

    LocalSocket socket_;
    std::atomic<bool> stop_{false};
    std::vector<int> accepted_; // only the thread touches it until it is joined
    std::thread thread_;
};

// Scripts the misbehaviour for /8.8.8.8/ and a good answer for /1.1.1.1/.
void script(TestServer &server, Behaviour behaviour, int status, const std::string &body)
{
    server.answer("/1.1.1.1/", {200, R"({"ip": "1.1.1.1"})"});
    const std::string path = R"(/8\.8\.8\.8/)";
    switch (behaviour) {
    case Behaviour::ClosesMidBody:
        server.handle(path, [](const httplib::Request &, httplib::Response &res) {
            res.set_content_provider(1000, "application/json",
                                     [](std::size_t, std::size_t, httplib::DataSink &sink) {
                                         const std::string part = R"({"ip": "8.8.8.8", "city": )";
                                         sink.write(part.data(), part.size());
                                         return false; // drops the connection
                                     });
        });
        break;
    case Behaviour::ByteASecond:
        server.handle(path, [](const httplib::Request &, httplib::Response &res) {
            static const std::string answer = R"({"ip": "8.8.8.8", "city": "Mountain View"})";
            res.set_content_provider(answer.size(), "application/json",
                                     [](std::size_t offset, std::size_t, httplib::DataSink &sink) {
                                         const bool sent = sink.write(answer.data() + offset, 1);
                                         std::this_thread::sleep_for(std::chrono::seconds(1));
                                         return sent;
                                     });
        });
        break;
    case Behaviour::OverCapWithLength:
        server.handle(path, [](const httplib::Request &, httplib::Response &res) {
            res.set_content(std::string(cap + 1, 'x'), "application/json");
        });
        break;
    case Behaviour::OverCapChunked:
        server.handle(path, [](const httplib::Request &, httplib::Response &res) {
            res.set_chunked_content_provider("application/json",
                                             [](std::size_t offset, httplib::DataSink &sink) {
                                                 static const std::string piece(16384, 'x');
                                                 if (offset > cap) {
                                                     sink.done();
                                                     return true;
                                                 }
                                                 return sink.write(piece.data(), piece.size());
                                             });
        });
        break;
    case Behaviour::RedirectsToHttp:
        server.handle(path,
                      [port = server.port()](const httplib::Request &req, httplib::Response &res) {
                          res.set_redirect("http://127.0.0.1:" + std::to_string(port) + req.target);
                      });
        break;
    case Behaviour::RedirectsToItself:
        // The target keeps the query, so every hop carries the token again.
        server.handle(path, [](const httplib::Request &req, httplib::Response &res) {
            res.set_redirect(req.target);
        });
        break;
    case Behaviour::LargeHeader:
        server.handle(path, [](const httplib::Request &, httplib::Response &res) {
            res.set_header("X-Pad", std::string(200000, 'x'));
            res.set_content(R"({"ip": "8.8.8.8"})", "application/json");
        });
        break;
    case Behaviour::Answers:
        server.answer("/8.8.8.8/", {status, body});
        break;
    default:
        break;
    }
}

QString pane(const AppWindow &app)
{
    return app.pane();
}

QByteArray nested(int levels)
{
    QByteArray body = "{\"a\":";
    body += QByteArray(levels - 1, '[');
    body += QByteArray(levels - 1, ']');
    return body + "}";
}

} // namespace

Q_DECLARE_METATYPE(Behaviour)

class TestNetworkFaults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void search_fails_data();
    void search_fails();
};

void TestNetworkFaults::search_fails_data()
{
    QTest::addColumn<Behaviour>("behaviour");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("connect_ms");
    QTest::addColumn<int>("total_ms");
    // %BASE%: the server's address; %PORT%: its port; %N%: any number (curl's elapsed times)
    QTest::addColumn<QString>("reason");

    const auto row = [](const char *name, Behaviour behaviour, const QString &reason,
                        int connect_ms = 5000, int total_ms = 15000) {
        QTest::newRow(name) << behaviour << 0 << QByteArray() << connect_ms << total_ms << reason;
    };
    const auto answer = [](const char *name, int status, const QByteArray &body,
                           const QString &reason) {
        QTest::newRow(name) << Behaviour::Answers << status << body << 5000 << 15000 << reason;
    };

    row("connection refused", Behaviour::Refuses,
        "Failed to connect to 127.0.0.1 port %PORT% after %N% ms: Couldn't connect to server");
    row("closed mid-body", Behaviour::ClosesMidBody,
        "transfer closed with 974 bytes remaining to read");
    row("accepts, never answers", Behaviour::NeverAnswers, "%TIMED OUT%", 500);
    row("one byte a second", Behaviour::ByteASecond,
        "Operation timed out after %N% milliseconds with %N% out of 42 bytes received", 5000, 1500);
    const QString too_large = "the answer is larger than 1 MiB";
    row("over the cap, Content-Length", Behaviour::OverCapWithLength, too_large);
    row("over the cap, chunked", Behaviour::OverCapChunked, too_large);
    // The server echoes the query, token included, into the redirect: it is not shown.
    row("redirect to http", Behaviour::RedirectsToHttp,
        "the service redirected to http://127.0.0.1:%PORT%/8.8.8.8/, which is not HTTPS");
    row("redirect loop", Behaviour::RedirectsToItself, "Maximum (5) redirects followed");
    row("self-signed certificate", Behaviour::SelfSigned,
        "SSL certificate problem: self-signed certificate");
    row("expired certificate", Behaviour::Expired,
        "SSL certificate problem: certificate has expired");
    row("certificate for another host", Behaviour::WrongHost,
        "SSL: no alternative certificate subject name matches target host name '127.0.0.1'");
    row("a 200 KB header", Behaviour::LargeHeader, "the answer's headers are larger than 100 KiB");

    answer("200 with HTML", 200, "<html><body>Hello</body></html>",
           "parse error at line 1, column 1: syntax error while parsing value - invalid literal; "
           "last read: '<'");
    answer("200 with a JSON array", 200, "[{\"ip\": \"8.8.8.8\"}]",
           "the answer is not a JSON object but an array");
    answer("nested 65 levels", 200, nested(65), "the answer is nested more than 64 levels deep");
    answer("a number past a double's range", 200, R"({"ip": "8.8.8.8", "n": 1e400})",
           "number overflow parsing '1e400'");
    // The stray byte is shown as U+FFFD, never passed on raw.
    answer("invalid UTF-8 in a string", 200, "{\"city\": \"M\xfcnchen\"}",
           "parse error at line 1, column 12: syntax error while parsing value - invalid string: "
           "ill-formed UTF-8 byte; last read: '\"M\xef\xbf\xbd'");
    answer("404 with JSON", 404, QByteArray::fromStdString(TestServer::data("404-wrong-ip.json")),
           "Problem with the request.\nURL: %BASE%/8.8.8.8/?token=***");
    answer("429 with JSON", 429, QByteArray::fromStdString(TestServer::data("429-rate-limit.json")),
           "Problem with the request.\nURL: %BASE%/8.8.8.8/?token=***");
    // Success is 200 alone, not any 2xx.
    answer("203 with JSON", 203, R"({"ip": "8.8.8.8"})",
           "Problem with the request.\nURL: %BASE%/8.8.8.8/?token=***");
    answer("206 with JSON", 206, R"({"ip": "8.8.8.8"})",
           "Problem with the request.\nURL: %BASE%/8.8.8.8/?token=***");
    // The body is left on the connection, where it would be read as the next answer.
    answer("204 with a body", 204, R"({"ip": "8.8.8.8"})",
           "Problem with the request.\nURL: %BASE%/8.8.8.8/?token=***");
}

// Every fault ends as a failure of the search: a clear reason in red, no result left to act on,
// the token never shown, and within the bounds it was given.
void TestNetworkFaults::search_fails()
{
    QFETCH(Behaviour, behaviour);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(int, connect_ms);
    QFETCH(int, total_ms);
    QFETCH(QString, reason);

    std::optional<TestServer> server;
    std::optional<RawSocket> socket;
    switch (behaviour) {
    case Behaviour::Refuses:
    case Behaviour::NeverAnswers:
        socket.emplace(behaviour == Behaviour::NeverAnswers);
        break;
    case Behaviour::Expired:
        server.emplace(TestServer::Certificate::Expired);
        break;
    case Behaviour::WrongHost:
        server.emplace(TestServer::Certificate::WrongHost);
        break;
    default:
        server.emplace();
        break;
    }
    const bool certificate_fault = behaviour == Behaviour::SelfSigned ||
                                   behaviour == Behaviour::Expired ||
                                   behaviour == Behaviour::WrongHost;
    Vardelle::Services services{
        .http = {.connect_timeout_ms = connect_ms, .total_timeout_ms = total_ms}};
    if (socket) {
        services.base_url = socket->base_url();
    } else {
        services.base_url = server->base_url();
        // Left empty, the system's store decides, and it knows nothing of this server.
        if (behaviour != Behaviour::SelfSigned)
            services.http.ca_file = server->ca_file();
        script(*server, behaviour, status, body.toStdString());
    }

    const WorkDir dir(secret_conf);
    const AppWindow app(services);
    // An earlier result, so the failure shows that it empties the pane and disables the buttons.
    app.app()->buttons_action_state(true);
    app.find<QPlainTextEdit>("result")->setPlainText("earlier result");

    QElapsedTimer timer;
    timer.start();
    app.search("8.8.8.8");
    const qint64 took = timer.elapsed();

    reason.replace("%BASE%", QString::fromStdString(services.base_url));
    reason.replace("%PORT%", QString::number(socket ? socket->port() : server->port()));
    const QString prefix = "Error searching the IP:\n";
    const QString shown = app.msg();
    if (!reason.contains("%N%") && !reason.contains("%TIMED OUT%")) {
        QCOMPARE(shown, prefix + reason);
    } else {
        // A handshake that never ends is worded either way by libcurl, by when the bound hits.
        const QString pattern =
            QRegularExpression::escape(prefix + reason)
                .replace(R"(\%N\%)", R"(\d+)")
                .replace(
                    R"(\%TIMED\ OUT\%)",
                    R"((?:SSL connection timeout|Connection timed out after \d+ milliseconds))");
        QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(pattern))
                     .match(shown)
                     .hasMatch(),
                 qPrintable(shown));
    }
    QVERIFY2(!shown.contains(token), qPrintable(shown));
    QCOMPARE(app.msg_colour(), QColor("red"));
    QCOMPARE(app.buttons_enabled(), false);
    QCOMPARE(pane(app), QString());
    QCOMPARE(app.find<QLineEdit>("ip")->text(), QString());
    QVERIFY(!QApplication::overrideCursor()); // the wait cursor is gone
    // Not a timing test: proof that the bounds hold, and that the short ones reached the client.
    QVERIFY2(took < std::min(10000, 8 * std::min(connect_ms, total_ms)),
             qPrintable(QString::number(took)));

    if (server && !certificate_fault) {
        // The token did go out, so its absence above means something.
        const auto requests = server->requests();
        QVERIFY(!requests.empty());
        QCOMPARE(requests.front().target, std::string("/8.8.8.8/?token=") + token);
        // And the program is still whole: the next search gets its answer.
        app.search("1.1.1.1");
        QCOMPARE(app.msg(), QString("Request ok."));
        QCOMPARE(pane(app), QString("ip  1.1.1.1"));
        QCOMPARE(app.buttons_enabled(), true);
    }
}

QTEST_MAIN(TestNetworkFaults)
#include "tst_network_faults.moc"
