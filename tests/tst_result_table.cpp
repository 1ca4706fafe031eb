// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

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
    const QByteArray aligned(40, 'k');
    const QByteArray wide(41, 'w');
    QTest::addRow("key of the widest aligned width")
        << QByteArray(R"({"ip":"1",")" + aligned + R"(":"2"})")
        << QByteArray("ip" + QByteArray(40, ' ') + "1\n" + aligned + "  2");
    QTest::addRow("wider key shown whole, column kept")
        << QByteArray(R"({"ip":"1",")" + wide + R"(":"2","city":"3"})")
        << QByteArray("ip    1\n" + wide + "  2\ncity  3");
    QTest::addRow("only wide keys")
        << QByteArray(R"({")" + wide + R"(":"2"})") << QByteArray(wide + "  2");
    QTest::addRow("empty key and value") << QByteArray(R"({"":"","key":""})")
                                         << QByteArray("     \n"
                                                       "key  ");
}

void TestResultTable::result_table()
{
    QFETCH(QByteArray, json);
    QFETCH(QByteArray, expected);
    QCOMPARE(core::result_table(core::Json::parse(to_std(json))), to_std(expected));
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

    const auto table = core::result_table(object);
    QCOMPARE(QString::fromStdString(table).split(QLatin1Char('\n')).size(), 4);
    for (const auto forbidden : {"\r", "\v", "\f", "\u0085", "\u2028", "\u2029"})
        QVERIFY2(table.find(forbidden) == std::string::npos, forbidden);
}

void TestResultTable::result_table_needs_an_object()
{
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, core::result_table(core::Json::array()));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, core::result_table(core::Json("text")));
}

QTEST_APPLESS_MAIN(TestResultTable)
#include "tst_result_table.moc"
