// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "core/ip_address.h"
#include "support/test_util.h"

#include <stdexcept>

namespace {

// Adds one data row named after the input text that must parse; the values follow the column order
// set in parse_and_judge_data: the text, true for parses, the expected canonical text, and the
// expected is_public verdict.
void accepted(const char *text, const char *canonical, bool is_public)
{
    QTest::addRow("%s", text) << QByteArray(text) << true << QByteArray(canonical) << is_public;
}

// For inputs already written the way the parser prints them, so the canonical text is the input
// itself.
void accepted(const char *text, bool is_public)
{
    accepted(text, text, is_public);
}

// The row name is passed separately because some refused inputs, such as the empty text, the NUL
// row and the 10,000 digits, make poor names. The canonical and is_public values of these rows are
// never read, since parse_and_judge returns right after checking the throw.
void refused(const char *name, const QByteArray &text)
{
    QTest::addRow("%s", name) << text << false << QByteArray() << false;
}

} // namespace

class TestIpAddress : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parse_and_judge_data();
    void parse_and_judge();
    void refusal_text_data();
    void refusal_text();
    void trim();
};

// These four columns must stay in the same order as the values streamed by accepted and refused.
void TestIpAddress::parse_and_judge_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("parses");
    QTest::addColumn<QByteArray>("canonical");
    QTest::addColumn<bool>("is_public");

    accepted("8.8.8.8", true);
    accepted("1.1.1.1", true);
    // The canonical form lowercases hex, drops leading zeros in each group and writes the run of
    // zero groups as "::".
    accepted("2606:4700:4700:0000:0000:0000:0000:1111", "2606:4700:4700::1111", true);
    // Upper-case hex comes back lower case, and 0810 becomes 810.
    accepted("2A00:1450:4001:0810:0000:0000:0000:200E", "2a00:1450:4001:810::200e", true);
    accepted("2400:0:0:1:0:0:0:1", "2400:0:0:1::1", true); // the longer zero run is compressed
    accepted("ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255",
             "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", false); // the longest valid text

    accepted("0.0.0.0", false);
    accepted("0.255.255.255", false);
    accepted("1.0.0.0", true);
    accepted("9.255.255.255", true);
    accepted("10.0.0.0", false);
    accepted("10.255.255.255", false);
    accepted("11.0.0.0", true);
    accepted("100.63.255.255", true);
    accepted("100.64.0.0", false);
    accepted("100.127.255.255", false);
    accepted("100.128.0.0", true);
    accepted("127.0.0.0", false);
    accepted("127.255.255.255", false);
    accepted("128.0.0.0", true);
    accepted("169.254.0.0", false);
    accepted("169.254.255.255", false);
    accepted("169.255.0.0", true);
    accepted("172.15.255.255", true);
    accepted("172.16.0.0", false);
    accepted("172.31.255.255", false);
    accepted("172.32.0.0", true);
    accepted("191.255.255.255", true);
    accepted("192.0.0.0", false);
    accepted("192.0.0.8", false);
    accepted("192.0.0.9", true);
    accepted("192.0.0.10", true);
    accepted("192.0.0.11", false);
    accepted("192.0.0.255", false);
    accepted("192.0.1.0", true);
    accepted("192.0.2.0", false);
    accepted("192.0.2.255", false);
    accepted("192.0.3.0", true);
    accepted("192.88.99.0", false);
    accepted("192.88.99.255", false);
    accepted("192.88.100.0", true);
    accepted("192.167.255.255", true);
    accepted("192.168.0.0", false);
    accepted("192.168.255.255", false);
    accepted("192.169.0.0", true);
    accepted("198.17.255.255", true);
    accepted("198.18.0.0", false);
    accepted("198.19.255.255", false);
    accepted("198.20.0.0", true);
    accepted("198.51.100.0", false);
    accepted("198.51.100.255", false);
    accepted("198.51.101.0", true);
    accepted("203.0.113.0", false);
    accepted("203.0.113.255", false);
    accepted("203.0.114.0", true);
    accepted("223.255.255.255", true);
    accepted("224.0.0.0", false);
    accepted("239.255.255.255", false);
    accepted("240.0.0.0", false);
    accepted("255.255.255.255", false);

    accepted("::", false);
    accepted("::1", false);
    // IPv4-mapped: the IPv4 address, as dual-stack servers log IPv4 clients.
    accepted("::ffff:8.8.8.8", "8.8.8.8", true);
    accepted("0:0:0:0:0:FFFF:0808:0808", "8.8.8.8", true);
    accepted("::ffff:10.0.0.1", "10.0.0.1", false);
    accepted("::fffe:8.8.8.8", "::fffe:808:808", false);
    accepted("fd00::1", false);
    accepted("fe80::1", false);
    accepted("ff02::1", false);
    // The public IPv6 range is checked at its edges: 1fff:ffff:… and 4000:: fall outside it, while
    // 2000:: and 3fff:ffff:… fall inside.
    accepted("1fff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", false);
    accepted("2000::", true);
    accepted("3fff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", true);
    accepted("4000::", false);
    accepted("64:ff9b::8.8.8.8", "64:ff9b::808:808", true);
    accepted("64:ff9b::10.0.0.1", "64:ff9b::a00:1", false);
    accepted("64:ff9b::1:808:808", false); // just past the /96
    accepted("64:ff9b:1::808:808", false);
    // The 2001 rows bracket each carved-out block. For example, 2001:1::1 to 2001:1::3 are public
    // while 2001:1:: and 2001:1::4 are not, and 2001:4:112::/48 is public between non-public
    // neighbours.
    accepted("2001::", false);
    accepted("2001:1::", false);
    accepted("2001:1::1", true);
    accepted("2001:1::2", true);
    accepted("2001:1::3", true);
    accepted("2001:1::4", false);
    accepted("2001:2:ffff:ffff:ffff:ffff:ffff:ffff", false);
    accepted("2001:3::", true);
    accepted("2001:3:ffff:ffff:ffff:ffff:ffff:ffff", true);
    accepted("2001:4::", false);
    accepted("2001:4:111:ffff:ffff:ffff:ffff:ffff", false);
    accepted("2001:4:112::", true);
    accepted("2001:4:112:ffff:ffff:ffff:ffff:ffff", true);
    accepted("2001:4:113::", false);
    accepted("2001:1f:ffff:ffff:ffff:ffff:ffff:ffff", false);
    accepted("2001:20::", true);
    accepted("2001:2f:ffff:ffff:ffff:ffff:ffff:ffff", true);
    accepted("2001:30::", true);
    accepted("2001:3f:ffff:ffff:ffff:ffff:ffff:ffff", true);
    accepted("2001:40::", false);
    accepted("2001:1ff:ffff:ffff:ffff:ffff:ffff:ffff", false);
    accepted("2001:200::", true);
    accepted("2001:db7:ffff:ffff:ffff:ffff:ffff:ffff", true);
    // The whole 2001:db8 /32 is not public, while 2001:db7:ffff:… and 2001:db9:: on either side
    // are.
    accepted("2001:db8::", false);
    accepted("2001:db8:ffff:ffff:ffff:ffff:ffff:ffff", false);
    accepted("2001:db9::", true);
    accepted("2002:808:808::1", true);
    accepted("2002:a00:1::1", false);
    accepted("2002:c000:9::", true);
    accepted("2002:c000:8::", false);
    // 3fff:: through 3fff:fff:ffff:… is not public, while 3fff:1000:: just above it is public,
    // although 3fff:ffff:… at the range's end was public above.
    accepted("3fff::", false);
    accepted("3fff:fff:ffff:ffff:ffff:ffff:ffff:ffff", false);
    accepted("3fff:1000::", true);

    // Each of these is an error rather than a reinterpretation: leading zeros, hex octets, three
    // or five parts, an octet over 255, a prefix length, brackets, a port, two "::" and a mapped
    // tail with a leading zero.
    refused("empty", "");
    refused("8.8.8", "8.8.8");
    refused("010.1.1.1", "010.1.1.1");
    refused("1.2.3.04", "1.2.3.04");
    refused("0x8.8.8.8", "0x8.8.8.8");
    refused("256.1.1.1", "256.1.1.1");
    refused("1.2.3.4.5", "1.2.3.4.5");
    refused("1.2.3.4/24", "1.2.3.4/24");
    refused("[::1]", "[::1]");
    refused("1.2.3.4:80", "1.2.3.4:80");
    refused("1::2::3", "1::2::3");
    refused("::ffff:010.1.1.1", "::ffff:010.1.1.1");
    // Trimming only touches the ends, so the inner space remains and the text fails.
    refused("two addresses", "8.8.8.8 1.1.1.1");
    // Trimmed first: white space, and marks that reorder nothing, as a paste brings them.
    accepted(" \u200e8.8.8.8\u2069\n", "8.8.8.8", true);
    accepted("\u200e\u20662606:4700:4700::1111\u2069", "2606:4700:4700::1111", true);
    // The explicit length 15 keeps the NUL and the second address; the literal is split because
    // "\0" directly followed by "1" would be read as the octal escape \01.
    refused("embedded NUL", QByteArray("8.8.8.8\0"
                                       "1.1.1.1",
                                       15));
    // Ten thousand digits are refused, and the message for them is cut short in refusal_text_data.
    refused("10,000 characters", QByteArray(10'000, '1'));
}

// Refused rows only check that a std::runtime_error, or a type derived from it, is thrown.
// Accepted rows check the canonical text, the family and the public verdict.
void TestIpAddress::parse_and_judge()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, parses);
    QFETCH(QByteArray, canonical);
    QFETCH(bool, is_public);

    if (!parses) {
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, core::parse_address(to_std(text)));
        return;
    }
    const core::Address address = core::parse_address(to_std(text));
    QCOMPARE(address.text, to_std(canonical));
    QCOMPARE(address.family,
             canonical.contains(':') ? core::Address::Family::V6 : core::Address::Family::V4);
    QCOMPARE(core::is_public(address), is_public);
}

void TestIpAddress::refusal_text_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("message");

    // A refusal quotes the input after this prefix, with characters that cannot be shown written
    // as escapes.
    const QByteArray prefix = "Not an IPv4 or IPv6 address: ";
    // Empty input has its own message, without the prefix or a quote.
    QTest::addRow("empty") << QByteArray() << QByteArray("No address was given.");
    QTest::addRow("quoted") << QByteArray("8.8.8") << prefix + "8.8.8";
    QTest::addRow("control characters")
        << QByteArray("1.2\n3\t4\r\x7f\0", 10) << prefix + "1.2\\n3\\t4\\r\\u007f\\u0000";
    // A byte that is not valid UTF-8 is quoted as the replacement character U+FFFD.
    QTest::addRow("invalid UTF-8") << QByteArray("1.2.3.\xff") << prefix + "1.2.3.\uFFFD";
    // Shown in one order, sent in another: 1.2.3.4 on screen, 4.3.2.1 sent.
    const QByteArray reordered = "A direction control would show it in another order: ";
    QTest::addRow("override first") << QByteArray("\u202e4.3.2.1") << reordered + "\\u202e4.3.2.1";
    // The leading space stays in the quote here, and the override at the end is not trimmed.
    QTest::addRow("override last") << QByteArray(" 1.2.3.4\u202d") << reordered + " 1.2.3.4\\u202d";
    // Right-to-left marks and isolates turn an IPv6 address around its "::" too.
    QTest::addRow("right-to-left mark first")
        << QByteArray("\u200f2001:4860:4860::8888") << reordered + "\\u200f2001:4860:4860::8888";
    QTest::addRow("Arabic letter mark last")
        << QByteArray("8.8.8.8\u061c") << reordered + "8.8.8.8\\u061c";
    // An isolate at the start gets the reordering message, as the marks and overrides above do.
    QTest::addRow("right-to-left isolate") << QByteArray("\u2067::1") << reordered + "\\u2067::1";
    // Embeddings in the middle of the text also get the reordering message.
    QTest::addRow("embeddings inside")
        << QByteArray("8.8\u202a.8\u202b.8") << reordered + "8.8\\u202a.8\\u202b.8";
    QTest::addRow("isolate inside")
        << QByteArray("8.8\u2066.8.8\u2069") << prefix + "8.8\\u2066.8.8";
    // A "%" suffix gets its own message, with the text quoted as given.
    QTest::addRow("zone") << QByteArray("fe80::1%eth0")
                          << QByteArray("The address names a zone, a network link of this "
                                        "machine: fe80::1%eth0");
    // Line and paragraph separators inside the text are escaped and get the plain prefix.
    QTest::addRow("line and paragraph separators")
        << QByteArray("8.8\u2028.8\u2029.8") << prefix + "8.8\\u2028.8\\u2029.8";
    // Zero-width space, soft hyphen, word joiner and byte order mark inside the text are not
    // trimmed; they are escaped.
    QTest::addRow("invisible characters") << QByteArray("8.8\u200b.8.8\u00ad\u2060\ufeff.1")
                                          << prefix + "8.8\\u200b.8.8\\u00ad\\u2060\\ufeff.1";
    QTest::addRow("unassigned invisible characters")
        << QByteArray("8.8\u2065.8.8\ufff0\U000e0080.1")
        << prefix + "8.8\\u2065.8.8\\ufff0\\udb40\\udc80.1";
    // The quote keeps at most 64 bytes: exactly 64 gets no "…", while 65 or more are cut to 64
    // with "…" appended.
    QTest::addRow("64 bytes") << QByteArray(64, 'x') << prefix + QByteArray(64, 'x');
    QTest::addRow("65 bytes") << QByteArray(65, 'x') << prefix + QByteArray(64, 'x') + "…";
    QTest::addRow("10,000 bytes") << QByteArray(10'000, '1') << prefix + QByteArray(64, '1') + "…";
    // Byte 64 falls inside the first "€": the cut is between characters.
    QTest::addRow("multi-byte characters")
        << QByteArray(62, 'a') + "€€€€€" << prefix + QByteArray(62, 'a') + "…";
}

// QFAIL returns from this function, so a text that is accepted fails the row. A refusal must match
// the whole message.
void TestIpAddress::refusal_text()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, message);

    try {
        core::parse_address(to_std(text));
        QFAIL("the text was accepted");
    } catch (const std::runtime_error &error) {
        QCOMPARE(std::string(error.what()), to_std(message));
    }
}

// Only leading and trailing characters are removed; the result keeps everything in between as it
// was.
void TestIpAddress::trim()
{
    // The result is converted to std::string so that QCOMPARE compares contents with the literals.
    const auto trimmed = [](const char *text) { return std::string(core::trim(text)); };
    // All six ASCII white-space characters are removed at both ends.
    QCOMPARE(trimmed(" \t\r\n\v\f8.8.8.8 \t\r\n\v\f"), "8.8.8.8");
    QCOMPARE(trimmed("8.8.8.8 1.1.1.1\n"), "8.8.8.8 1.1.1.1");
    // Text made only of white space, or empty text, trims to empty.
    QCOMPARE(trimmed(" \n\t "), "");
    QCOMPARE(trimmed(""), "");
    // Unicode spaces of every kind, and characters that render as nothing.
    QCOMPARE(trimmed("\u00a0\u2003\u200b\ufeff8.8.8.8\u3000\u202f\u2060\u00ad\u0085\u2028"),
             "8.8.8.8");
    // Left-to-right and right-to-left marks at the ends are trimmed.
    QCOMPARE(trimmed("\u200e::1\u200f"), "::1");
    QCOMPARE(trimmed("\u00a0\u200b\u3000"), "");
    // Inside the text nothing is removed; an invalid byte is kept.
    QCOMPARE(trimmed("\u00a08.8\u00a0.8.8 "), "8.8\u00a0.8.8");
    // The literals are split because a hex escape takes every hex digit that follows, so "\xff8"
    // would be one escape. The stray \xff and the cut-short \xe2\x80 stay, while the spaces beyond
    // them go.
    QCOMPARE(trimmed(" \xff"
                     "8.8.8.8\xe2\x80 "),
             "\xff"
             "8.8.8.8\xe2\x80");
}

// No QApplication is created; these checks use no widgets.
QTEST_APPLESS_MAIN(TestIpAddress)
#include "tst_ip_address.moc"
