// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "support/app_window.h"
#include "support/child_process.h"
#include "support/network_guard.h"
#include "support/work_dir.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netdb.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>

namespace {

// A socket address for the text of an IPv4 or IPv6 address, port 443.
sockaddr_storage address_of(const QByteArray &text, socklen_t &length)
{
    sockaddr_storage storage{};
    auto *in = reinterpret_cast<sockaddr_in *>(&storage);
    auto *in6 = reinterpret_cast<sockaddr_in6 *>(&storage);
    if (::inet_pton(AF_INET, text.constData(), &in->sin_addr) == 1) {
        in->sin_family = AF_INET;
        in->sin_port = htons(443);
        length = sizeof(sockaddr_in);
    } else if (::inet_pton(AF_INET6, text.constData(), &in6->sin6_addr) == 1) {
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(443);
        length = sizeof(sockaddr_in6);
    } else {
        qFatal("not an address: %s", text.constData());
    }
    return storage;
}

// Connects a TCP socket to 0.0.0.0, which Linux takes for this machine, so nothing leaves it even
// where the guard were missing; the guard refuses it as it would any address but the loopback one.
int connect_to_any_address(int &error)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(9);
    const int status = ::connect(fd, reinterpret_cast<const sockaddr *>(&any), sizeof any);
    error = errno;
    ::close(fd);
    return status;
}

} // namespace

class TestNetworkGuard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void judges_addresses_data();
    void judges_addresses();
    void stands_in_for_the_c_library();
    void refuses_and_ends_the_program();
    void default_services_stay_on_this_machine();
};

void TestNetworkGuard::judges_addresses_data()
{
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<bool>("local");
    QTest::newRow("127.0.0.1") << QByteArray("127.0.0.1") << true;
    QTest::newRow("127.255.0.1") << QByteArray("127.255.0.1") << true;
    QTest::newRow("::1") << QByteArray("::1") << true;
    QTest::newRow("::ffff:127.0.0.1") << QByteArray("::ffff:127.0.0.1") << true;
    QTest::newRow("0.0.0.0") << QByteArray("0.0.0.0") << false;
    QTest::newRow("8.8.8.8") << QByteArray("8.8.8.8") << false;
    QTest::newRow("128.0.0.1") << QByteArray("128.0.0.1") << false;
    QTest::newRow("10.0.0.1") << QByteArray("10.0.0.1") << false;
    QTest::newRow("::") << QByteArray("::") << false;
    QTest::newRow("::ffff:8.8.8.8") << QByteArray("::ffff:8.8.8.8") << false;
    QTest::newRow("::127.0.0.1") << QByteArray("::127.0.0.1") << false;
    QTest::newRow("2606:4700:4700::1111") << QByteArray("2606:4700:4700::1111") << false;
}

void TestNetworkGuard::judges_addresses()
{
    QFETCH(QByteArray, address);
    QFETCH(bool, local);
    socklen_t length = 0;
    const sockaddr_storage storage = address_of(address, length);
    const auto *raw = reinterpret_cast<const sockaddr *>(&storage);
    QCOMPARE(network_guard::stays_local(raw, length), local);
    // A length too short for the family is never taken for the loopback address.
    QVERIFY(!network_guard::stays_local(raw, length - 1));

    sockaddr_un unix_socket{};
    unix_socket.sun_family = AF_UNIX;
    QVERIFY(network_guard::stays_local(reinterpret_cast<const sockaddr *>(&unix_socket),
                                       sizeof unix_socket));
}

// What every library of the program calls, libcurl and a library loaded later included, is the
// guard, and it refuses; a name is never looked up.
void TestNetworkGuard::stands_in_for_the_c_library()
{
    for (const auto &[name, own] :
         {std::pair{"connect", reinterpret_cast<void *>(&::connect)},
          std::pair{"sendto", reinterpret_cast<void *>(&::sendto)},
          std::pair{"getaddrinfo", reinterpret_cast<void *>(&::getaddrinfo)}})
        QVERIFY2(::dlsym(RTLD_DEFAULT, name) == own, name);

    const network_guard::Refusing refusing;
    int error = 0;
    QCOMPARE(connect_to_any_address(error), -1);
    QCOMPARE(error, ENETUNREACH);

    addrinfo *found = nullptr;
    QCOMPARE(::getaddrinfo("name.invalid", "443", nullptr, &found), EAI_NONAME);
    QCOMPARE(refusing.refused(), 2);
    QCOMPARE(::getaddrinfo("127.0.0.1", "443", nullptr, &found), 0);
    ::freeaddrinfo(found);
    QCOMPARE(refusing.refused(), 2);
}

// Outside a test of the guard itself, a refused connection ends the test program, so no test can
// pass past one.
void TestNetworkGuard::refuses_and_ends_the_program()
{
    const ChildRun run = in_child_process([] {
        // The end as it comes, without the test library's stack trace or a core file.
        ::signal(SIGABRT, SIG_DFL);
        const rlimit no_core{0, 0};
        ::setrlimit(RLIMIT_CORE, &no_core);
        int error = 0;
        connect_to_any_address(error);
        return QStringList{"went on"};
    });
    QCOMPARE(run.seen, QStringList{""});
    QVERIFY2(run.problem.startsWith("the child ended with status"), qPrintable(run.problem));
}

// A test that names no server still gets an answer from nowhere but this machine.
void TestNetworkGuard::default_services_stay_on_this_machine()
{
    const WorkDir dir;
    const std::size_t before = network_guard::connects().size();
    const AppWindow app;
    app.search("8.8.8.8");
    QVERIFY2(app.msg().startsWith("Error searching the IP:\n"), qPrintable(app.msg()));
    const std::vector<std::string> seen = network_guard::connects();
    QVERIFY(seen.size() > before);
    for (std::size_t i = before; i < seen.size(); ++i)
        QVERIFY2(seen[i].starts_with("127.0.0.1 "), seen[i].c_str());
}

QTEST_MAIN(TestNetworkGuard)
#include "tst_network_guard.moc"
