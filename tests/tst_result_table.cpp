// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "core/answer.h"
#include "core/result_table.h"
#include "support/test_util.h"

#include <QtTest>

#include <stdexcept>
#include <string>

class TestResultTable : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void result_table_data();
    void result_table();
    void one_member_is_one_row();
    void key_column_data();
    void key_column();
    void padding_stays_bounded();
    void isolated_cells();
    void result_table_needs_an_object();
};

void TestResultTable::result_table_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QByteArray>("expected");

    QTest::addRow("empty object") << QByteArray("{}") << QByteArray("");
    QTest::addRow("one member") << QByteArray(R"({"ip":"8.8.8.8"})") << QByteArray("ip  8.8.8.8");
    QTest::addRow("three members")
        << QByteArray(R"({"ip":"8.8.8.8","anycast":true,"loc":{"a":[1,2]}})")
        << QByteArray("ip       8.8.8.8\n"
                      "anycast  true\n"
                      "loc      {\"a\":[1,2]}");
    QTest::addRow("CJK keys") << QByteArray(R"({"東京":"x","ab":"y","市":"z"})")
                              << QByteArray("東京  x\n"
                                            "ab    y\n"
                                            "市    z");
    QTest::addRow("combining marks") << QByteArray(R"({"e\u0301":"x","abc":"y"})")
                                     << QByteArray("e\u0301    x\n"
                                                   "abc  y");
    QTest::addRow("escaped key measured escaped") << QByteArray(R"({"a\nb":1,"c":"\u202e"})")
                                                  << QByteArray("a\\nb  1\n"
                                                                "c     \\u202e");
    QTest::addRow("invisible character in a key")
        << QByteArray(R"({"country":"US","country\u200b":"FR","co\u00adde":"x"})")
        << QByteArray("country        US\n"
                      "country\\u200b  FR\n"
                      "co\\u00adde     x");
    // The column is as wide as the widest key: a key of 45 characters lines its value up.
    const QByteArray long_key(45, 'k');
    QTest::addRow("45-character key")
        << QByteArray(R"({"ip":"1",")" + long_key + R"(":"2","city":"3"})")
        << QByteArray("ip" + QByteArray(45, ' ') + "1\n" + long_key + "  2\ncity" +
                      QByteArray(43, ' ') + "3");
    QTest::addRow("empty key and value") << QByteArray(R"({"":"","key":""})")
                                         << QByteArray("     \n"
                                                       "key  ");
}

void TestResultTable::result_table()
{
    QFETCH(QByteArray, json);
    QFETCH(QByteArray, expected);
    QCOMPARE(core::result_table(core::Json::parse(to_std(json))).plain_text(), to_std(expected));
}

void TestResultTable::one_member_is_one_row()
{
    // Anything a text view may take as a line break, in keys, values and nested values.
    const std::string breaks = "\n\r\v\f\u0085\u2028\u2029";
    core::Json object = core::Json::object();
    object["plain"] = "x";
    object["key" + breaks] = "value" + breaks;
    object["nested"] = core::Json::array({"a" + breaks, core::Json::object({{breaks, breaks}})});
    object[breaks] = breaks;

    const auto table = core::result_table(object).plain_text();
    QCOMPARE(QString::fromStdString(table).split(QLatin1Char('\n')).size(), 4);
    for (const auto forbidden : {"\r", "\v", "\f", "\u0085", "\u2028", "\u2029"})
        QVERIFY2(table.find(forbidden) == std::string::npos, forbidden);
}

void TestResultTable::key_column_data()
{
    QTest::addColumn<int>("key_width");
    QTest::addColumn<bool>("aligned");
    // 1,024 members: every row may be padded to 1,024 columns.
    QTest::addRow("as wide as the table can pad") << 1024 << true;
    QTest::addRow("a column wider") << 1025 << false;
}

// A key the table cannot pad every row to is shown whole and followed by two spaces; the other
// values line up after the widest of the other keys.
void TestResultTable::key_column()
{
    QFETCH(int, key_width);
    QFETCH(bool, aligned);
    constexpr std::size_t members = 1024;
    QCOMPARE(core::max_key_padding / members, members);
    core::Json object = core::Json::object();
    object[std::string(std::size_t(key_width), 'w')] = "wide";
    // Appended: of "k" + std::to_string(i), GCC 12 at -O3 warns falsely (-Wrestrict).
    for (std::size_t i = 1; i < members; ++i)
        object[std::string("k").append(std::to_string(i))] = "v";

    const std::string table = core::result_table(object).plain_text();
    const std::size_t first_row = table.find('\n');
    const std::size_t column = aligned ? std::size_t(key_width) + 2 : 7; // "k1000" and two spaces
    QCOMPARE(table.substr(0, first_row), std::string(std::size_t(key_width), 'w') + "  wide");
    QCOMPARE(table.substr(first_row + 1, column + 1), "k1" + std::string(column - 2, ' ') + "v");
}

// An answer of 1 MiB with many members and one wide key does not make a table of hundreds of MiB:
// the padding in all stays within 1 MiB.
void TestResultTable::padding_stays_bounded()
{
    // Decoded, not built member by member: ordered_json looks each new key up by walking the
    // members before it.
    std::string body = "{\"" + std::string(500'000, 'w') + "\":1";
    std::size_t text = 500'000 + 1;
    for (int i = 0; i < 50'000; ++i) {
        const std::string key = std::string("k").append(std::to_string(i));
        body += ",\"" + key + "\":1";
        text += key.size() + 1;
    }
    const core::Json object = core::decode_answer(body + "}");
    const std::string table = core::result_table(object).plain_text();
    const std::size_t rows = object.size();
    QVERIFY2(table.size() <= text + core::max_key_padding + 3 * rows,
             qPrintable(QString::number(table.size())));
}

// The cells that hold right-to-left letters, which a row laid out left to right isolates: a
// right-to-left key and the number after it stay two cells. An escaped override is none.
void TestResultTable::isolated_cells()
{
    const auto table =
        core::result_table(core::Json::parse(R"({"שם":"123","ab":"x\u202ey","c":["تونس"]})"));
    QCOMPARE(table.rows.size(), 3u);
    QVERIFY(table.rows[0].key.right_to_left && !table.rows[0].value.right_to_left);
    QVERIFY(!table.rows[1].key.right_to_left && !table.rows[1].value.right_to_left);
    QCOMPARE(table.rows[1].value.text, "x\\u202ey");
    QVERIFY(!table.rows[2].key.right_to_left && table.rows[2].value.right_to_left);
    QCOMPARE(table.plain_text(), "שם  123\n"
                                 "ab  x\\u202ey\n"
                                 "c   [\"تونس\"]");
}

void TestResultTable::result_table_needs_an_object()
{
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, core::result_table(core::Json::array()));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, core::result_table(core::Json("text")));
}

QTEST_APPLESS_MAIN(TestResultTable)
#include "tst_result_table.moc"
