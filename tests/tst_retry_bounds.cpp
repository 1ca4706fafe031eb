// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "https/https_client.h"
#include "support/test_server.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>

#include <stdexcept>

// The quiet retry of a GET that a kept HTTP/2 connection lost unserved, against a scripted server
// (support/h2_scripted_server.py): it stays within the lookup's total timeout, and it is made only
// for a request that went out on a kept connection and got no byte of an answer.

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
        // The line may come in pieces: python writes each of print()'s arguments on its own.
        while (process.canReadLine() || process.waitForReadyRead(5000)) {
            if (!process.canReadLine())
                continue;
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
    std::string url() const
    {
        return "https://127.0.0.1:" + std::to_string(port) + "/8.8.8.8/json";
    }
    // What the server logged, one line a connection it accepted and one a request it read; ends it.
    QByteArray log()
    {
        process.kill();
        process.waitForFinished(2000);
        return process.readAllStandardOutput();
    }

    QProcess process;
    int port = 0;
};

} // namespace

class TestRetryBounds : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void retry_keeps_the_total_timeout();
    void retried_only_when_unserved_data();
    void retried_only_when_unserved();
};

void TestRetryBounds::retry_keeps_the_total_timeout()
{
    const TestServer identity; // its certificate and key, for the scripted server
    const ScriptedServer server(
        identity, R"({"2": [["sleep", 2], ["goaway", 1, 0], ["close"]], "3": [["hang"]]})");
    https::HttpClient client;
    https::HttpOptions options;
    options.ca_file = identity.ca_file();
    options.connect_timeout_ms = 1000;
    options.total_timeout_ms = 3000;
    QCOMPARE(client.get(server.url(), options).status, 200L);

    QElapsedTimer clock;
    clock.start();
    try {
        client.get(server.url(), options);
        QFAIL("the held request was answered");
    } catch (const std::runtime_error &error) {
        QVERIFY2(QByteArray(error.what()).contains("timed out"), error.what());
    }
    // The lookup's whole time is 3 s, a retry included (with room for a slow machine); a retry
    // with a timeout of its own would take 5 s.
    QVERIFY2(clock.elapsed() < 4000, qPrintable(QString("%1 ms").arg(clock.elapsed())));
}

void TestRetryBounds::retried_only_when_unserved_data()
{
    QTest::addColumn<QByteArray>("plan");
    QTest::addColumn<int>("lookups"); // the last one is the one the plan ends
    QTest::addColumn<bool>("served");
    QTest::addColumn<int>("connections");
    QTest::addColumn<int>("requests");
    // The server never served it, but libcurl opened the connection for it: not a kept one.
    QTest::addRow("new connection, GOAWAY naming no stream")
        << QByteArray(R"({"1": [["goaway", 0, 0], ["close"]]})") << 1 << false << 1 << 1;
    // The server began to answer: it may have served the request.
    QTest::addRow("kept connection, headers, then GOAWAY naming an earlier stream")
        << QByteArray(R"({"2": [["headers"], ["goaway", 1, 0], ["close"]]})") << 2 << false << 1
        << 2;
    // Sent once more, on a new connection, where the server serves it once.
    QTest::addRow("kept connection, GOAWAY naming an earlier stream")
        << QByteArray(R"({"2": [["goaway", 1, 0], ["close"]]})") << 2 << true << 2 << 3;
}

void TestRetryBounds::retried_only_when_unserved()
{
    QFETCH(QByteArray, plan);
    QFETCH(int, lookups);
    QFETCH(bool, served);
    QFETCH(int, connections);
    QFETCH(int, requests);
    const TestServer identity;
    ScriptedServer server(identity, plan);
    https::HttpClient client;
    https::HttpOptions options;
    options.ca_file = identity.ca_file();
    for (int i = 1; i < lookups; ++i)
        QCOMPARE(client.get(server.url(), options).status, 200L);
    try {
        QCOMPARE(client.get(server.url(), options).status, 200L);
        QVERIFY2(served, "the lookup was served");
    } catch (const std::runtime_error &error) {
        QVERIFY2(!served, error.what());
    }
    const QByteArray log = server.log();
    QCOMPARE(int(log.count(" accepted")), connections);
    QCOMPARE(int(log.count(" request ")), requests);
}

QTEST_APPLESS_MAIN(TestRetryBounds)
#include "tst_retry_bounds.moc"
