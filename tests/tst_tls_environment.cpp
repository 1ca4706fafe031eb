// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "https/https_client.h"
#include "support/test_server.h"

#include <openssl/ssl.h>

#include <QDir>
#include <QFile>
#include <QtTest>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

// The HTTPS client in an environment set to weaken it, as a developer's shell may be. libcurl and
// OpenSSL read the variables at their set-up only, and the test server starts OpenSSL before
// main(): main() sets them and runs the program again.

namespace {

constexpr const char *lowered_floor = VARDELLE_TEST_DATA "/tls-floor-lowered.cnf";

// Where SSLKEYLOGFILE asks for the TLS secrets to go (the process keeps its id across exec).
QString key_log_path()
{
    return QDir::temp().filePath(QStringLiteral("vardelle-key-log-%1.txt").arg(::getpid()));
}

https::HttpOptions trusting(const TestServer &server)
{
    https::HttpOptions options;
    options.ca_file = server.ca_file();
    options.connect_timeout_ms = 2000;
    options.total_timeout_ms = 3000;
    return options;
}

} // namespace

class TestTlsEnvironment : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void no_key_log_is_written();
    void tls_1_1_refused_with_the_floor_lowered();
};

void TestTlsEnvironment::no_key_log_is_written()
{
    TestServer server;
    server.answer("/8.8.8.8/json", {200, "{}"});
    https::HttpClient client;
    QCOMPARE(client.get(server.base_url() + "/8.8.8.8/json", trusting(server)).status, 200L);
    QVERIFY2(!QFile::exists(key_log_path()), qPrintable(key_log_path()));
}

void TestTlsEnvironment::tls_1_1_refused_with_the_floor_lowered()
{
    {
        // The configuration is in force in this process: a client's default floor is TLS 1.0.
        SSL_CTX *context = SSL_CTX_new(TLS_client_method());
        QVERIFY(context);
        const long floor = SSL_CTX_get_min_proto_version(context);
        SSL_CTX_free(context);
        QCOMPARE(floor, long(TLS1_VERSION));
    }
    TestServer server;
    server.answer("/8.8.8.8/json", {200, "{}"});
    server.speak_tls_1_1_only();
    https::HttpClient client;
    try {
        client.get(server.base_url() + "/8.8.8.8/json", trusting(server));
        QFAIL("a TLS 1.1 server was accepted");
    } catch (const std::runtime_error &error) {
        QVERIFY2(QByteArray(error.what()).contains("protocol version"), error.what());
    }
    QVERIFY(server.requests().empty());
}

int main(int argc, char **argv)
{
    if (qgetenv("OPENSSL_CONF") != lowered_floor) {
        QFile::remove(key_log_path());
        ::setenv("OPENSSL_CONF", lowered_floor, 1);
        ::setenv("SSLKEYLOGFILE", key_log_path().toLocal8Bit().constData(), 1);
        ::execv("/proc/self/exe", argv);
        std::perror("tst_tls_environment: cannot run itself again");
        return 1;
    }
    QCoreApplication application(argc, argv);
    TestTlsEnvironment test;
    const int failed = QTest::qExec(&test, argc, argv);
    QFile::remove(key_log_path());
    return failed;
}
#include "tst_tls_environment.moc"
