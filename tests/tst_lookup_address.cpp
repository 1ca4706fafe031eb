// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "core/lookup_address.h"
#include "support/test_util.h"

#include <QtTest>

#include <optional>
#include <stdexcept>
#include <string>

class TestLookupAddress : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void lookup_address_data();
    void lookup_address();
    void empty_token_is_refused();
    void token_percent_encoded_data();
    void token_percent_encoded();
};

// Each row gives an address, whether token mode is on, the token, the exact target URL and the URL
// as shown; without a token the path ends in /json, while with one the token goes in the query and
// the shown URL masks it as ***.
void TestLookupAddress::lookup_address_data()
{
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<bool>("token_mode");
    QTest::addColumn<QByteArray>("token");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("shown");

    const QByteArray base = "https://127.0.0.1:4443";
    QTest::addRow("Free") << QByteArray("8.8.8.8") << false << QByteArray()
                          << base + "/8.8.8.8/json" << base + "/8.8.8.8/json";
    // The IPv6 address goes into the path as written, colons kept and without brackets.
    QTest::addRow("Free, IPv6") << QByteArray("2606:4700:4700::1111") << false << QByteArray()
                                << base + "/2606:4700:4700::1111/json"
                                << base + "/2606:4700:4700::1111/json";
    QTest::addRow("Token") << QByteArray("8.8.8.8") << true << QByteArray("abc")
                           << base + "/8.8.8.8/?token=abc" << base + "/8.8.8.8/?token=***";
    // Nothing in the token can end the query or add a parameter.
    QTest::addRow("Token, encoded")
        << QByteArray("8.8.8.8") << true << QByteArray("a&b c#d=e/f")
        << base + "/8.8.8.8/?token=a%26b%20c%23d%3De%2Ff" << base + "/8.8.8.8/?token=***";
}

void TestLookupAddress::lookup_address()
{
    QFETCH(QByteArray, address);
    QFETCH(bool, token_mode);
    QFETCH(QByteArray, token);
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, shown);
    // Kept in a named string so the view passed below points at storage that lives through the
    // call.
    const std::string token_text = to_std(token);
    // Token mode off passes nullopt; on, it passes a view even when the token is empty.
    const auto url = core::lookup_address("https://127.0.0.1:4443", to_std(address),
                                          token_mode ? std::optional<std::string_view>(token_text)
                                                     : std::nullopt);
    QCOMPARE(url.target, to_std(target));
    QCOMPARE(url.shown, to_std(shown));
}

void TestLookupAddress::empty_token_is_refused()
{
    try {
        // An empty view, unlike nullopt, asks for token mode with no token, so the call must throw
        // before building a URL.
        core::lookup_address("https://127.0.0.1:4443", "8.8.8.8", std::string_view());
        QFAIL("an empty token gave a URL");
    } catch (const std::runtime_error &error) {
        // Only runtime_error is caught, so any other exception type escapes and fails the test.
        QCOMPARE(std::string(error.what()), std::string("Your Token ID is empty."));
    }
}

void TestLookupAddress::token_percent_encoded_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("encoded");

    QTest::addRow("unreserved kept") << QByteArray("AZaz09-._~") << QByteArray("AZaz09-._~");
    QTest::addRow("space and delimiters") << QByteArray("a b&c#d") << QByteArray("a%20b%26c%23d");
    QTest::addRow("query and path characters")
        << QByteArray("+/?=%:@") << QByteArray("%2B%2F%3F%3D%25%3A%40");
    // Each byte above 0x7F is encoded on its own, with upper-case hex digits.
    QTest::addRow("UTF-8 bytes upper-case hex") << QByteArray("\xc3\xa9") << QByteArray("%C3%A9");
    // The explicit length of 4 keeps the embedded NUL; without it the array would end after "a".
    QTest::addRow("NUL and control bytes")
        << QByteArray("a\0\n\x7f", 4) << QByteArray("a%00%0A%7F");
}

// The token goes into the query percent-encoded: every byte but A-Z a-z 0-9 - . _ ~ as %XX.
void TestLookupAddress::token_percent_encoded()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, encoded);
    QCOMPARE(core::lookup_address("https://x", "8.8.8.8", to_std(text)).target,
             "https://x/8.8.8.8/?token=" + to_std(encoded));
}

// No QApplication is created, since only a plain function is tested.
QTEST_APPLESS_MAIN(TestLookupAddress)
#include "tst_lookup_address.moc"
