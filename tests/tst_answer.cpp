// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "app_setup.h"
#include "core/answer.h"
#include "core/display_text.h"
#include "support/test_util.h"

#include <QFile>
#include <QtTest>

#include <clocale>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Counts the outer object as one level: a depth of 3 gives {"a":[[]]}, the object and two arrays.
std::string nested_arrays(int depth)
{
    return "{\"a\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
}

} // namespace

class TestAnswer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void decode_keeps_member_order();
    void decode_repeated_keys_data();
    void decode_repeated_keys();
    void numbers_whatever_the_locale_data();
    void numbers_whatever_the_locale();
    void decode_accepts_max_depth();
    void decode_refuses_data();
    void decode_refuses();
    void value_text_data();
    void value_text();
    void value_text_never_throws();
};

void TestAnswer::decode_keeps_member_order()
{
    QFile file(VARDELLE_TEST_DATA "/8.8.8.8-anonymous.json");
    QVERIFY(file.open(QIODevice::ReadOnly));
    const auto answer = core::decode_answer(to_std(file.readAll()));

    std::vector<std::string> keys;
    for (const auto &item : answer.items())
        keys.push_back(item.key());
    // The keys come in the file's order, not sorted: a map ordered by key would put "anycast"
    // first.
    const std::vector<std::string> expected{"ip",     "hostname", "anycast", "city",
                                            "region", "country",  "loc",     "org",
                                            "postal", "timezone", "readme"};
    QVERIFY(keys == expected);
    // The file's true is decoded as a JSON boolean, not as a string.
    QVERIFY(answer["anycast"] == true);
}

void TestAnswer::decode_repeated_keys_data()
{
    QTest::addColumn<int>("members"); // before the repeats
    QTest::addColumn<int>("first");   // where the repeated key is first seen
    // Ten members, k0 to k9, with k3 repeated after them.
    QTest::addRow("small object") << 10 << 3;
    // Objects are indexed from 16 members on: a key seen before, and one seen after.
    QTest::addRow("large object, key seen before the index") << 100 << 5;
    QTest::addRow("large object, key seen after the index") << 100 << 50;
}

// A repeated key keeps its first place and takes its last value, as nlohmann's own parser would
// have it.
void TestAnswer::decode_repeated_keys()
{
    QFETCH(int, members);
    QFETCH(int, first);
    std::string body = "{";
    // Builds {"k0": 0, "k1": 1, ...}, one member per index, the first without a leading comma.
    for (int i = 0; i < members; ++i)
        body += (i > 0 ? ", \"k" : "\"k") + std::to_string(i) + "\": " + std::to_string(i);
    // Appended: of "k" + std::to_string(first), GCC 12 at -O3 warns falsely (-Wrestrict).
    const std::string key = std::string("k").append(std::to_string(first));
    // With 10 members and 3, the body ends "k9": 9, "k3": "again", "k0": 1.5, "k3": "last"}.
    body += ", \"" + key + "\": \"again\", \"k0\": 1.5, \"" + key + "\": \"last\"}";
    const auto answer = core::decode_answer(body);
    // The repeats add no member: ten go in and ten come out.
    QCOMPARE(answer.size(), std::size_t(members));
    // The repeated key is still found at its first position, here the fourth member.
    const auto at = std::next(answer.begin(), first);
    QCOMPARE(at.key(), key);
    QCOMPARE(core::value_text(at.value()), std::string("last"));
    QCOMPARE(answer.begin().key(), std::string("k0"));
    // k0 keeps its first place yet holds 1.5, the value of its repeat.
    QCOMPARE(core::value_text(answer.at("k0")), std::string("1.5"));
}

void TestAnswer::numbers_whatever_the_locale_data()
{
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<QByteArray>("point");
    // A decimal comma, one byte, which the C library would read and write in place of JSON's
    // point.
    QTest::addRow("decimal comma") << QByteArray("de_DE.UTF-8") << QByteArray(",");
    // U+066B takes two bytes in UTF-8, so this locale's decimal_point is a two-byte string.
    QTest::addRow("decimal point of two bytes")
        << QByteArray("ps_AF.UTF-8") << QByteArray("\u066b");
}

// The desktop's locale, which Qt gives the C library when it makes the application object, may
// have another decimal point than JSON's, which the parser would then read and write; after the
// program's set-up, numbers read as the service wrote them. The locales are built for the tests
// (tests/CMakeLists.txt).
void TestAnswer::numbers_whatever_the_locale()
{
    QFETCH(QByteArray, locale);
    QFETCH(QByteArray, point);
    // Copied, because the string that setlocale returns may be overwritten by the next call to it.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    const QByteArray previous_all = qgetenv("LC_ALL");
    // Runs on every exit, also when a QCOMPARE below returns early, so later rows and tests get
    // the earlier locale and environment back.
    const auto restore = qScopeGuard([&] {
        qputenv("LC_ALL", previous_all);
        qunsetenv("LOCPATH");
        std::setlocale(LC_ALL, previous.c_str());
    });
    // glibc looks for the locales built for the tests in LOCPATH; without them setlocale would
    // fail and leave the C locale in place.
    qputenv("LOCPATH", VARDELLE_TEST_LOCALES);
    qputenv("LC_ALL", locale);
    std::setlocale(LC_ALL, ""); // as Qt does, making the application object
    // Makes sure the locale took effect; otherwise the row would pass without testing anything.
    QCOMPARE(QByteArray(std::localeconv()->decimal_point), point);
    use_c_numbers();

    const core::Json answer =
        core::decode_answer(R"({"v": [1.50, -2.5e-3, 99999999999999999999]})");
    // Each number as written: 1.50 keeps its trailing zero, -2.5e-3 its exponent, and the 20-digit
    // integer, past any 64-bit integer, all its digits.
    QCOMPARE(core::value_text(answer.at("v")), std::string("[1.50,-2.5e-3,99999999999999999999]"));
    // A number past a double's range is still refused under this locale.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, core::decode_answer(R"({"v": 1.5e400})"));
}

void TestAnswer::decode_accepts_max_depth()
{
    // The deepest nesting accepted, counted as nested_arrays counts it; one level more is refused
    // in decode_refuses.
    const auto answer = core::decode_answer(nested_arrays(core::max_json_depth));
    QVERIFY(answer.is_object());
    std::string objects;
    // Nesting of objects alone: for a depth of 2 this builds {"a":{"a":1}}.
    for (int i = 0; i < core::max_json_depth; ++i)
        objects += "{\"a\":";
    objects += "1" + std::string(core::max_json_depth, '}');
    QVERIFY(core::decode_answer(objects).is_object());
}

void TestAnswer::decode_refuses_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("fragment");

    // One message for every row that nests too deep, whether or not the body would otherwise be
    // well formed.
    const QString too_deep = "the answer is nested more than 64 levels deep";
    QTest::addRow("HTML page") << QByteArray("<!DOCTYPE html><html><body>502</body></html>")
                               << "syntax error while parsing value - invalid literal";
    QTest::addRow("empty body") << QByteArray() << "unexpected end of input";
    QTest::addRow("array") << QByteArray("[{\"ip\":\"8.8.8.8\"}]")
                           << "the answer is not a JSON object but an array";
    QTest::addRow("string") << QByteArray("\"8.8.8.8\"")
                            << "the answer is not a JSON object but a string";
    QTest::addRow("number") << QByteArray("42") << "the answer is not a JSON object but a number";
    QTest::addRow("negative fraction")
        << QByteArray("-1.5") << "the answer is not a JSON object but a number";
    QTest::addRow("boolean") << QByteArray("true")
                             << "the answer is not a JSON object but a boolean";
    // White space around a top-level value does not change the kind reported.
    QTest::addRow("null") << QByteArray(" null ") << "the answer is not a JSON object but null";
    QTest::addRow("depth 65") << QByteArray::fromStdString(nested_arrays(65)) << too_deep;
    // Unclosed brackets 100000 deep: the depth is reported, not the missing end of input.
    QTest::addRow("100000 [") << QByteArray(100000, '[') << too_deep;
    // The same holds for 100000 objects opened, each {"a": without a value.
    QTest::addRow("100000 objects") << QByteArray("{\"a\":").repeated(100000) << too_deep;
    QTest::addRow("invalid UTF-8 byte")
        << QByteArray("{\"a\":\"\xff\"}") << "invalid string: ill-formed UTF-8 byte";
    QTest::addRow("UTF-8 encoded surrogate")
        << QByteArray("{\"a\":\"\xed\xa0\x80\"}") << "invalid string: ill-formed UTF-8 byte";
    QTest::addRow("lone surrogate escape")
        << QByteArray(R"({"a":"\ud800"})") << "surrogate U+D800..U+DBFF must be followed";
    QTest::addRow("raw control character")
        << QByteArray("{\"a\":\"\x01\"}") << "control character U+0001 (SOH)";
    QTest::addRow("trailing garbage")
        << QByteArray("{\"ip\":\"8.8.8.8\"} x") << "expected end of input";
    QTest::addRow("two objects") << QByteArray("{}{}") << "expected end of input";
    // The parser refuses a number past a double's range, naming it.
    QTest::addRow("number past a double's range")
        << QByteArray("{\"a\":1e400}") << "number overflow parsing '1e400'";
    QTest::addRow("negative number past a double's range, nested")
        << QByteArray("{\"a\":[0,{\"b\":-1E+400}]}") << "number overflow parsing '-1E+400'";
    QTest::addRow("integer past a double's range") << "{\"a\":" + QByteArray(400, '9') + "}"
                                                   << "number overflow parsing '999";
    // The whole body is the answer: a NUL byte does not end it.
    const QString nul = "the answer holds a NUL byte at byte ";
    QTest::addRow("NUL and a page after the object")
        << QByteArray("{\"ip\":\"8.8.8.8\"}\0<html>", 23) << nul + "17,";
    // After "{}", a space and a line feed, the NUL is byte 5.
    QTest::addRow("NUL after white space") << QByteArray("{} \n\0", 5) << nul + "5,";
    // {"a": is five bytes, so the NUL standing where the value should be is byte 6.
    QTest::addRow("NUL in the object") << QByteArray("{\"a\":\0}", 7) << nul + "6,";
    // A body already invalid before its NUL gets the syntax error instead of the NUL message.
    QTest::addRow("NUL after a fault") << QByteArray("<html>\0", 7) << "invalid literal";
    // Inside a string the NUL is reported as a control character like any other.
    QTest::addRow("NUL in a string")
        << QByteArray("{\"a\":\"\0\"}", 9) << "control character U+0000 (NUL)";
    // The decoder quotes the body in its description; that must not reorder the message line.
    QTest::addRow("bidi in quoted excerpt")
        << QByteArray("{\"a\":\"\xe2\x80\xae\x01\"}") << "last read: '\"\\u202e<U+0001>'";
    // A 100000-byte string stands before the fault; decode_refuses checks that the message still
    // keeps within 300 bytes.
    QTest::addRow("long quoted excerpt") << "{\"a\":\"" + QByteArray(100000, 'x') + "\xff\"}"
                                         << "ill-formed UTF-8 byte";
}

void TestAnswer::decode_refuses()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, fragment);
    try {
        core::decode_answer(to_std(body));
        // QFAIL returns from the slot, so reaching it means decode_answer threw nothing.
        QFAIL("the body was accepted");
    } catch (const std::runtime_error &e) {
        const std::string message = e.what();
        QVERIFY2(QString::fromStdString(message).contains(fragment), e.what());
        // The JSON library's own "[json.exception." prefix must not show in the message.
        QVERIFY2(!message.starts_with("[json.exception."), e.what());
        // The message must already be as escape_text would show it: no control, bidi or ill-formed
        // byte is left for it to change.
        QCOMPARE(core::escape_text(message), message);
        // The bound holds however long the body is, as the 100000-byte rows test.
        QVERIFY2(message.size() <= 300, e.what());
    }
}

// The text of a member's value as decoded from the service.
void TestAnswer::value_text_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QByteArray>("expected");

    // Numbers as the service wrote them, whatever a double or a 64-bit integer would make of them.
    for (const char *number :
         {"0", "-15169", "37.4056", "-9223372036854775808", "18446744073709551615",
          "99999999999999999999", "-9223372036854775809", "1e-400", "-0.0", "1.50", "1E5", "1E+2",
          "2.5e-3", "0.1000000000000000055511151231257827"})
        QTest::addRow("number %s", number) << QByteArray(number) << QByteArray(number);
    // An integer is read as one, and -0 is 0.
    QTest::addRow("number -0") << QByteArray("-0") << QByteArray("0");
    // Numbers keep their text at any depth, and the whole value is written without blanks.
    QTest::addRow("numbers nested as sent")
        << QByteArray(R"([1.50, -7, {"n": 1E+2}, 99999999999999999999, 7])")
        << QByteArray(R"([1.50,-7,{"n":1E+2},99999999999999999999,7])");

    // A top-level string shows without its quotes; inside an array or object it keeps them, as the
    // rows below show.
    QTest::addRow("string without quotes")
        << QByteArray(R"("Mountain View")") << QByteArray("Mountain View");
    QTest::addRow("empty string") << QByteArray(R"("")") << QByteArray("");
    QTest::addRow("escaped backslash") << QByteArray(R"("a\\b")") << QByteArray("a\\b");
    QTest::addRow("true") << QByteArray("true") << QByteArray("true");
    QTest::addRow("false") << QByteArray("false") << QByteArray("false");
    QTest::addRow("null") << QByteArray("null") << QByteArray("null");
    // Members come out in the order sent, not sorted, with the blanks removed.
    QTest::addRow("object compact, in order")
        << QByteArray(R"({ "z": [1, 2.5], "a": {"c": null}, "e": {} })")
        << QByteArray(R"({"z":[1,2.5],"a":{"c":null},"e":{}})");
    QTest::addRow("empty array") << QByteArray("[ ]") << QByteArray("[]");
    QTest::addRow("string with line break and bidi")
        << QByteArray(R"("evil\n\u202egnp.exe")") << QByteArray("evil\\n\\u202egnp.exe");
    // Inside an array the escapes are JSON's, and 東京 is kept as it is.
    QTest::addRow("strings inside an array")
        << QByteArray(R"(["a\nb", "\u202e", "\u007f", "東京"])")
        << QByteArray(R"(["a\nb","\u202e","\u007f","東京"])");
    QTest::addRow("quotes, backslashes and controls inside")
        << QByteArray(R"({"k\"ey": ["a\"b\\c", "\b\f\u001f"]})")
        << QByteArray(R"({"k\"ey":["a\"b\\c","\b\f\u001f"]})");
}

void TestAnswer::value_text()
{
    QFETCH(QByteArray, json);
    QFETCH(QByteArray, expected);
    // Each value goes in as member "v" of an object, since decode_answer refuses a body that is
    // not an object.
    const core::Json answer = core::decode_answer("{\"v\":" + to_std(json) + "}");
    QCOMPARE(core::value_text(answer.at("v")), to_std(expected));
}

void TestAnswer::value_text_never_throws()
{
    // Values built in code may hold invalid UTF-8, which a plain dump() refuses.
    const core::Json text = std::string("a\xff");
    const core::Json array = core::Json::array({text});
    // The invalid byte shows as U+FFFD instead of making value_text throw.
    QCOMPARE(core::value_text(text), std::string("a\uFFFD"));
    QCOMPARE(core::value_text(array), std::string("[\"a\uFFFD\"]"));
}

// No application object is made, so Qt sets no locale; numbers_whatever_the_locale sets one itself
// as Qt would.
QTEST_APPLESS_MAIN(TestAnswer)
#include "tst_answer.moc"
