// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "https/https_client.h"
#include "support/test_server.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>

#include <stdexcept>

// The quiet retry of a GET that a kept HTTP/2 connection lost unserved stays within the lookup's
// caps: a scripted server (support/h2_scripted_server.py) ends the second request with a GOAWAY
// that names the first stream only after a while, and then holds the new connection's request.

namespace {

constexpr const char *script = VARDELLE_SOURCE_DIR "/tests/support/h2_scripted_server.py";

struct ScriptedServer
{
    explicit ScriptedServer(const TestServer &identity, const QByteArray &plan)
    {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral("-u"), QString::fromUtf8(script), QStringLiteral("0"),
                       QString::fromStdString(identity.ca_file()),
                       QString::fromStdString(identity.key_file()), QString::fromUtf8(plan)});
        if (!process.waitForStarted(5000))
            throw std::runtime_error("the scripted server did not start");
        while (process.waitForReadyRead(5000)) {
            const QByteArray line = process.readLine().trimmed();
            if (line.startsWith("listening ")) {
                port = line.mid(10).toInt();
                return;
            }
        }
        throw std::runtime_error("the scripted server did not listen");
    }
    ~ScriptedServer()
    {
        process.kill();
        process.waitForFinished(2000);
    }
    std::string url() const { return "https://127.0.0.1:" + std::to_string(port) + "/8.8.8.8/json"; }

    QProcess process;
    int port = 0;
};

} // namespace

class TestRetryBounds : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void retry_keeps_the_total_timeout();
};

void TestRetryBounds::retry_keeps_the_total_timeout()
{
    const TestServer identity; // its certificate and key, for the scripted server
    const ScriptedServer server(
        identity, R"({"2": [["sleep", 1.2], ["goaway", 1, 0], ["close"]], "3": [["hang"]]})");
    https::HttpClient client;
    https::HttpOptions options;
    options.ca_file = identity.ca_file();
    options.connect_timeout_ms = 1000;
    options.total_timeout_ms = 1500;
    QCOMPARE(client.get(server.url(), options).status, 200L);

    QElapsedTimer clock;
    clock.start();
    try {
        client.get(server.url(), options);
        QFAIL("the held request was answered");
    } catch (const std::runtime_error &error) {
        QVERIFY2(QByteArray(error.what()).contains("timed out"), error.what());
    }
    // The lookup's whole time is 1.5 s, a retry included (with room for a slow machine).
    QVERIFY2(clock.elapsed() < 2200, qPrintable(QString("%1 ms").arg(clock.elapsed())));
}

QTEST_APPLESS_MAIN(TestRetryBounds)
#include "tst_retry_bounds.moc"
