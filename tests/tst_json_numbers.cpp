// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "core/json_numbers.h"
#include "support/test_util.h"

#include <nlohmann/json.hpp>

#include <QtTest>

#include <string>

// Checks the number scanner against JSON bodies, the range test against the JSON library's own
// acceptance, and the rewriting that ParserText does.
class TestJsonNumbers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void numbers_in_order_data();
    void numbers_in_order();
    void past_double_range_data();
    void past_double_range();
    void parser_text();
};

// Each row gives a body, the numbers expected in order joined by spaces, and the offset of the NUL
// that ends the scan, or -1 for none.
void TestJsonNumbers::numbers_in_order_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("numbers");
    QTest::addColumn<int>("nul");

    // Numbers come back as written, with sign, exponent case and "+" unchanged.
    QTest::addRow("members and elements")
        << QByteArray(R"({"a": 1, "b": [-2.5e3, 0, 1E+2]})") << QByteArray("1 -2.5e3 0 1E+2") << -1;
    // The "\\" key holds one backslash, so the quote after it closes the string; 6 is found only
    // if that quote is not taken as escaped.
    QTest::addRow("digits in strings and keys skipped")
        << QByteArray(R"({"k1": "2 3", "x\"4": 5, "\\": 6})") << QByteArray("5 6") << -1;
    QTest::addRow("literals skipped")
        << QByteArray("[true, false, null, 7]") << QByteArray("7") << -1;
    // The length 7 keeps the NUL at offset 3; the scan stops there, so [2] after it is never read.
    QTest::addRow("ends at a NUL") << QByteArray("[1]\0[2]", 7) << QByteArray("1") << 3;
    // The length 8 keeps the NUL inside the string, which neither ends the scan nor sets nul().
    QTest::addRow("a NUL in a string does not end it")
        << QByteArray("[\"\0\", 8]", 8) << QByteArray("8") << -1;
    QTest::addRow("unterminated string") << QByteArray(R"([9, "1)") << QByteArray("9") << -1;
}

// next() returns an empty view once no number is left, which ends the loop.
void TestJsonNumbers::numbers_in_order()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, numbers);
    QFETCH(int, nul);
    const std::string body = to_std(text);
    core::JsonNumbers scan(body);
    std::string found;
    for (auto number = scan.next(); !number.empty(); number = scan.next())
        found += (found.empty() ? "" : " ") + std::string(number);
    QCOMPARE(found, to_std(numbers));
    // A row's -1 stands for no NUL, which the scanner reports as npos.
    QCOMPARE(scan.nul(), nul < 0 ? std::string_view::npos : std::size_t(nul));
}

void TestJsonNumbers::past_double_range_data()
{
    QTest::addColumn<QByteArray>("number");

    for (const char *number :
         {"0", "1e308", "1.7976931348623157e308", "1.7976931348623159e308", "1e309", "-1e309",
          "1E400", "10e307", "0.0001e312", "0e99999", "1e-400", "-4.9e-324", "2e-324",
          "1e99999999999999999999", "1e-99999999999999999999"})
        QTest::addRow("%s", number) << QByteArray(number);
    // "1" plus 308 zeros is 1e308, which is still in range; "-1" plus 309 zeros is -1e309, which
    // is not.
    QTest::addRow("309 digits") << "1" + QByteArray(308, '0');
    QTest::addRow("310 digits") << "-1" + QByteArray(309, '0');
    QTest::addRow("310 digits, a fraction") << "1" + QByteArray(309, '0') + ".5";
    QTest::addRow("long fraction") << "0." + QByteArray(400, '0') + "1";
}

// The parser's own verdict is the oracle.
void TestJsonNumbers::past_double_range()
{
    QFETCH(QByteArray, number);
    const std::string text = to_std(number);
    QCOMPARE(core::past_double_range(text), !nlohmann::json::accept(text));
}

void TestJsonNumbers::parser_text()
{
    const std::string plain = R"({"a": 1.50, "b": "1e400"})";
    // With no number out of range, text() points into the same buffer, so no copy is made.
    QCOMPARE(core::ParserText(plain).text().data(), plain.data());

    const std::string body = R"({"a": 1e400, "b": [-1E+999, 2]})";
    const core::ParserText input(body);
    // An out-of-range number keeps its leading digits and has its exponent blanked with spaces, so
    // the length and every later offset stay the same: "1e400" becomes "1    ".
    QCOMPARE(std::string(input.text()), std::string(R"({"a": 1    , "b": [-1     , 2]})"));
    QVERIFY(nlohmann::json::accept(input.text()));

    // A negative number written right after another stays a number of its own.
    const std::string joined = R"({"a": 6-1e400})";
    QCOMPARE(std::string(core::ParserText(joined).text()), std::string(R"({"a": 6-1    })"));
}

QTEST_APPLESS_MAIN(TestJsonNumbers)
#include "tst_json_numbers.moc"
