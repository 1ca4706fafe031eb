// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "core/ini_document.h"
#include "support/test_util.h"

#include <QtTest>

#include <string>

using namespace std::string_literals;

namespace {

// Table columns hold bytes as QByteArray, which keeps a NUL inside.
QByteArray bytes(const std::string &text)
{
    // QByteArray::fromStdString copies every byte up to the string's size, so a NUL built with an
    // "s" literal survives into the table column instead of ending the text there.
    return QByteArray::fromStdString(text);
}

// The reverse trip, back to the std::string the document takes; toStdString also keeps the full
// size, so embedded NULs reach read() and set() intact.
std::string text(const QByteArray &bytes)
{
    return bytes.toStdString();
}

// The smallest document the tests start from: one section "token" with an empty id and use =
// False. paddedValueReadBackTrimmed and setRefused compare their output against these exact bytes.
const char *const starter = "[token]\nid = \nuse = False\n";

// A text with a preamble comment, ";" and "#" comments, blank lines, an indented comment and two
// sections. roundTrip expects all of it back unchanged, and setPlacement edits it to see where new
// lines land.
const char *const commented = "# Settings\n"
                              "\n"
                              "[token]\n"
                              "; from the service's account page\n"
                              "id = abc\n"
                              "use = False\n"
                              "\n"
                              "  # indented, kept as written\n"
                              "[other]\n"
                              "x = 1\n";

} // namespace

// Each test slot with a _data partner runs once per row that the partner adds, and fetches that
// row's columns by name.
class TestIniDocument : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roundTrip_data();
    void roundTrip();
    void normalised_data();
    void normalised();
    void paddedValueReadBackTrimmed_data();
    void paddedValueReadBackTrimmed();
    void readErrors_data();
    void readErrors();
    void setPlacement_data();
    void setPlacement();
    void setRefused_data();
    void setRefused();
    void valueAbsent();
    void readAppends();
};

// Each row is already in the written form: "key = value" spacing, LF endings and a final line
// break. Text that serialize would rewrite belongs in normalised_data instead.
void TestIniDocument::roundTrip_data()
{
    QTest::addColumn<QByteArray>("input");

    QTest::addRow("starter file") << QByteArray(starter);
    QTest::addRow("comments, blanks, two sections") << QByteArray(commented);
    QTest::addRow("same key in two sections") << QByteArray("[a]\nk = 1\n[b]\nk = 2\n");
    QTest::addRow("empty section, empty file end") << QByteArray("[a]\n[b]\n");
    // A four-byte sequence is among these, so the UTF-8 check must accept every valid length, not
    // just two and three bytes.
    QTest::addRow("multibyte UTF-8") << bytes("[réseau]\nnom = é € 😀\n");
    QTest::addRow("tab inside a value") << QByteArray("[a]\nk = x\ty\n");
    // The line must come back whole, so "#" and ";" after the start of a line are never cut off as
    // comments when written.
    QTest::addRow("hash and semicolon inside") << QByteArray("[a]\nk#1 = v;2 # not a comment\n");
}

// A file in "key = value" spacing is written back byte for byte.
void TestIniDocument::roundTrip()
{
    QFETCH(QByteArray, input);
    core::IniDocument document;
    document.read(text(input));
    QCOMPARE(document.serialize(), text(input));
}

// For each row: the raw input, what serialize writes after reading it, and one key with its value,
// looked up in the first section.
void TestIniDocument::normalised_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QByteArray>("key"); // in the first section
    QTest::addColumn<QByteArray>("value");

    // A leading byte order mark is dropped and CRLF becomes LF everywhere, blank and comment lines
    // included.
    QTest::addRow("BOM") << bytes("\xEF\xBB\xBF[token]\nid = x\n")
                         << QByteArray("[token]\nid = x\n") << QByteArray("id") << QByteArray("x");
    QTest::addRow("CRLF") << QByteArray("[token]\r\nid = x\r\n\r\n# c\r\n")
                          << QByteArray("[token]\nid = x\n\n# c\n") << QByteArray("id")
                          << QByteArray("x");
    QTest::addRow("BOM and CRLF") << bytes("\xEF\xBB\xBF# c\r\n[token]\r\nid = x\r\n")
                                  << QByteArray("# c\n[token]\nid = x\n") << QByteArray("id")
                                  << QByteArray("x");
    // A last line without a break is still read, and is written with one.
    QTest::addRow("no final line break")
        << QByteArray("[token]\nid = x") << QByteArray("[token]\nid = x\n") << QByteArray("id")
        << QByteArray("x");
    // The line splits at its first "=", so any later "=" stays in the value.
    QTest::addRow("equals inside the value")
        << QByteArray("[a]\na = b=c\n") << QByteArray("[a]\na = b=c\n") << QByteArray("a")
        << QByteArray("b=c");
    // Traced: "a==b" splits at the first "=" into key "a" and value "=b", which is then written
    // back as "a = =b".
    QTest::addRow("value starting with equals")
        << QByteArray("[a]\na==b\n") << QByteArray("[a]\na = =b\n") << QByteArray("a")
        << QByteArray("=b");
    // Spaces and tabs around the key and the value are trimmed; inner spaces stay.
    QTest::addRow("tight and padded spacing")
        << QByteArray("[a]\n\t key\t=  two words \t\n") << QByteArray("[a]\nkey = two words\n")
        << QByteArray("key") << QByteArray("two words");
    // An empty value is still written with the space after "=", matching the starter's "id = ".
    QTest::addRow("empty value") << QByteArray("[a]\nk=\n") << QByteArray("[a]\nk = \n")
                                 << QByteArray("k") << QByteArray("");
    QTest::addRow("padded header")
        << QByteArray("  [ token ]\t\nid = x\n") << QByteArray("[token]\nid = x\n")
        << QByteArray("id") << QByteArray("x");
    // A line holding only spaces and tabs is written as an empty line.
    QTest::addRow("white-space-only line")
        << QByteArray("[a]\n \t \nk = v\n") << QByteArray("[a]\n\nk = v\n") << QByteArray("k")
        << QByteArray("v");
}

void TestIniDocument::normalised()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, written);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, value);

    core::IniDocument document;
    document.read(text(input));
    QCOMPARE(document.serialize(), text(written));
    // front() needs at least one section; every row here has one, so the key column always refers
    // to the first section.
    const std::string *found = document.value(document.sections().front().name, text(key));
    QVERIFY(found);
    QCOMPARE(*found, text(value));
}

// set() stores a value exactly as given and serialize writes it after "id = ", but a later read
// trims it. For example, "  tok  " is written as "id =   tok  " and reads back as "tok".
void TestIniDocument::paddedValueReadBackTrimmed_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("read_back");

    QTest::addRow("spaces") << QByteArray("  tok  ") << QByteArray("id =   tok  ")
                            << QByteArray("tok");
    QTest::addRow("tabs") << QByteArray("\ttok\t") << QByteArray("id = \ttok\t")
                          << QByteArray("tok");
    QTest::addRow("only spaces") << QByteArray("   ") << QByteArray("id =    ") << QByteArray("");
}

void TestIniDocument::paddedValueReadBackTrimmed()
{
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, read_back);

    core::IniDocument document;
    document.read(starter);
    document.set("token", "id", text(value));
    // Straight after set(), value() returns the untrimmed value; only a fresh read of the written
    // text trims it.
    QCOMPARE(*document.value("token", "id"), text(value));
    const std::string written = document.serialize();
    QCOMPARE(written, "[token]\n" + text(line) + "\nuse = False\n");

    core::IniDocument again;
    again.read(written);
    QCOMPARE(*again.value("token", "id"), text(read_back));
}

// The message column is the text of read()'s error, and kept is what serialize writes afterwards.
void TestIniDocument::readErrors_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("kept"); // the document written after the failure

    const QByteArray expected = "expected \"key = value\" or \"[section]\"";
    const QByteArray not_utf8 = "line 2: the text is not valid UTF-8";
    const QByteArray control = "line 2: the line holds a control character";

    QTest::addRow("entry before any header")
        << QByteArray("id = x\n[token]\n") << QByteArray("line 1: entry outside of any section")
        << QByteArray("");
    QTest::addRow("entry after a preamble comment")
        << QByteArray("# c\n\nid = x\n") << QByteArray("line 3: entry outside of any section")
        << QByteArray("# c\n\n");
    QTest::addRow("neither entry nor header")
        << QByteArray("[token]\nid = \nuse = False\njunk\nlater = 1\n") << "line 4: " + expected
        << QByteArray(starter);
    QTest::addRow("empty key") << QByteArray("[token]\n = x\n") << "line 2: " + expected
                               << QByteArray("[token]\n");
    QTest::addRow("duplicate section")
        << QByteArray("[token]\nid = a\n\n[other]\nx = 1\n\n[token]\nid = b\n")
        << QByteArray("line 7: section \"token\" appears twice")
        << QByteArray("[token]\nid = a\n\n[other]\nx = 1\n\n");
    QTest::addRow("duplicate key") << QByteArray("[token]\nid = a\nid = b\n")
                                   << QByteArray("line 3: key \"id\" appears twice in section "
                                                 "\"token\"")
                                   << QByteArray("[token]\nid = a\n");
    // CRLF endings do not change the line count, and the kept lines are written with LF.
    QTest::addRow("duplicate key, CRLF") << QByteArray("[token]\r\nid = a\r\nid = b\r\n")
                                         << QByteArray("line 3: key \"id\" appears twice in "
                                                       "section \"token\"")
                                         << QByteArray("[token]\nid = a\n");
    // A name is quoted as at most 40 bytes, cut between characters, and line and paragraph
    // separators in it show escaped, so the message keeps its lines.
    QTest::addRow("duplicate key with line and paragraph separators")
        << bytes("[token]\nk\u2028\u2029 = a\nk\u2028\u2029 = b\n")
        << QByteArray("line 3: key \"k\\u2028\\u2029\" appears twice in section \"token\"")
        << bytes("[token]\nk\u2028\u2029 = a\n");
    // The 50-byte key is quoted as its first 40 bytes followed by an ellipsis.
    QTest::addRow("duplicate key longer than 40 bytes")
        << "[token]\n" + QByteArray(50, 'k') + " = a\n" + QByteArray(50, 'k') + " = b\n"
        << "line 3: key \"" + QByteArray(40, 'k') + "\u2026\" appears twice in section \"token\""
        << "[token]\n" + QByteArray(50, 'k') + " = a\n";
    // The name is 39 bytes of "s", then the two-byte é, then "t". A 40-byte cut would split é, so
    // the quote stops after the 39 bytes and adds the ellipsis.
    QTest::addRow("duplicate section, its name cut before a character")
        << "[" + QByteArray(39, 's') + "\u00e9t]\n[" + QByteArray(39, 's') + "\u00e9t]\n"
        << "line 2: section \"" + QByteArray(39, 's') + "\u2026\" appears twice"
        << "[" + QByteArray(39, 's') + "\u00e9t]\n";
    QTest::addRow("empty section name")
        << QByteArray("[a]\n[ ]\n") << QByteArray("line 2: the section name is empty")
        << QByteArray("[a]\n");
    QTest::addRow("text after the header")
        << QByteArray("[a]\n[token] x\n")
        << QByteArray("line 2: text follows the \"]\" of the section header")
        << QByteArray("[a]\n");
    QTest::addRow("unclosed header") << QByteArray("[a]\n[token\n")
                                     << QByteArray("line 2: the section header has no closing "
                                                   "\"]\"")
                                     << QByteArray("[a]\n");
    QTest::addRow("invalid byte") << bytes("[a]\nk = \xFF\n") << not_utf8 << QByteArray("[a]\n");
    QTest::addRow("overlong form")
        << bytes("[a]\nk = \xC0\xAF\n") << not_utf8 << QByteArray("[a]\n");
    QTest::addRow("overlong three bytes")
        << bytes("[a]\nk = \xE0\x80\xAF\n") << not_utf8 << QByteArray("[a]\n");
    QTest::addRow("surrogate") << bytes("[a]\nk = \xED\xA0\x80\n") << not_utf8
                               << QByteArray("[a]\n");
    QTest::addRow("past U+10FFFF")
        << bytes("[a]\nk = \xF4\x90\x80\x80\n") << not_utf8 << QByteArray("[a]\n");
    QTest::addRow("cut at line end")
        << bytes("[a]\nk = \xE2\x82\n") << not_utf8 << QByteArray("[a]\n");
    // Comments are checked as well: a bad byte fails even where no key or value could hold it.
    QTest::addRow("lone continuation") << bytes("[a]\n# \x80\n") << not_utf8 << QByteArray("[a]\n");
    // The "s" suffix makes a std::string literal, so the NUL is kept rather than ending a C string
    // at "a".
    QTest::addRow("NUL") << bytes("[a]\nk = a\0b\n"s) << control << QByteArray("[a]\n");
    // A CR not followed by LF is not taken as a line ending; it counts as a control character.
    QTest::addRow("lone CR") << QByteArray("[a]\nk = a\rb\n") << control << QByteArray("[a]\n");
    QTest::addRow("escape in a comment")
        << QByteArray("[a]\n# \x1B[31m\n") << control << QByteArray("[a]\n");
    // DEL is refused along with the C0 control characters.
    QTest::addRow("DEL") << QByteArray("[a]\nk = \x7F\n") << control << QByteArray("[a]\n");
}

// Everything before the bad line stays, and the document is marked as not the whole file.
void TestIniDocument::readErrors()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, kept);

    core::IniDocument document;
    QCOMPARE(error_of([&] { document.read(text(input)); }), text(message));
    QCOMPARE(document.serialize(), text(kept));
}

// Each row checks where set() puts its line in the written document, and that value() then returns
// exactly what was set.
void TestIniDocument::setPlacement_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("written");

    // Only the value on the existing line changes; comments, blank lines and order stay as they
    // were.
    QTest::addRow("replaced in place")
        << QByteArray(commented) << QByteArray("token") << QByteArray("use") << QByteArray("True")
        << QByteArray(commented).replace("use = False", "use = True");
    // A new key goes straight after the section's last entry, ahead of the blank line and the
    // indented comment that come before "[other]".
    QTest::addRow("new key after the last entry")
        << QByteArray(commented) << QByteArray("token") << QByteArray("extra") << QByteArray("1")
        << QByteArray(commented).replace("use = False\n", "use = False\nextra = 1\n");
    // In the last section, the new line is added at the end of the text.
    QTest::addRow("new key in the last section")
        << QByteArray(commented) << QByteArray("other") << QByteArray("y") << QByteArray("2")
        << QByteArray(commented) + "y = 2\n";
    // In a section with no entries yet, the new line goes below its comment and above its trailing
    // blank lines.
    QTest::addRow("no entry yet: below its comment, above blank lines")
        << QByteArray("[token]\n# your token\n\n\n[b]\n") << QByteArray("token") << QByteArray("id")
        << QByteArray("t") << QByteArray("[token]\n# your token\nid = t\n\n\n[b]\n");
    // In a section with nothing under its header, the line goes directly after the header.
    QTest::addRow("empty section")
        << QByteArray("[token]\n[b]\n") << QByteArray("token") << QByteArray("id")
        << QByteArray("t") << QByteArray("[token]\nid = t\n[b]\n");
    // "ID" does not match "id", so it is added as a new key after "use".
    QTest::addRow("keys are case-sensitive")
        << QByteArray(starter) << QByteArray("token") << QByteArray("ID") << QByteArray("t")
        << QByteArray("[token]\nid = \nuse = False\nID = t\n");
    // A tab is the one control character a value may hold; the rows in setRefused_data refuse the
    // others.
    QTest::addRow("tab kept inside a value")
        << QByteArray(starter) << QByteArray("token") << QByteArray("id") << QByteArray("a\tb")
        << QByteArray("[token]\nid = a\tb\nuse = False\n");
}

void TestIniDocument::setPlacement()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, section);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, written);

    core::IniDocument document;
    document.read(text(input));
    document.set(text(section), text(key), text(value));
    QCOMPARE(document.serialize(), text(written));
    QCOMPARE(*document.value(text(section), text(key)), text(value));
}

// Section names are case-sensitive, so "Token" is not the starter's "token", and set() refuses
// rather than creating it.
void TestIniDocument::setRefused_data()
{
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("message");

    // One message covers LF, CR, SOH, NUL and DEL. With the LF row, "t\n[x]" would otherwise write
    // a new header line.
    const QByteArray control = "the value holds a line break or another control character";
    // Refused keys: empty, padded, holding a tab, "=" or LF, starting like a header or a comment,
    // or not UTF-8.
    const QByteArray bad_key = "the key is not valid in the settings";

    QTest::addRow("missing section") << QByteArray("Token") << QByteArray("id") << QByteArray("t")
                                     << QByteArray("no section \"Token\" in the settings");
    QTest::addRow("LF") << QByteArray("token") << QByteArray("id") << QByteArray("t\n[x]")
                        << control;
    QTest::addRow("CR") << QByteArray("token") << QByteArray("id") << QByteArray("t\r") << control;
    QTest::addRow("SOH") << QByteArray("token") << QByteArray("id") << QByteArray("\x01")
                         << control;
    QTest::addRow("NUL") << QByteArray("token") << QByteArray("id") << bytes("a\0b"s) << control;
    QTest::addRow("DEL") << QByteArray("token") << QByteArray("id") << QByteArray("\x7F")
                         << control;
    QTest::addRow("invalid UTF-8") << QByteArray("token") << QByteArray("id") << bytes("\xC3")
                                   << QByteArray("the value is not valid UTF-8");
    QTest::addRow("empty key") << QByteArray("token") << QByteArray("") << QByteArray("t")
                               << bad_key;
    QTest::addRow("padded key") << QByteArray("token") << QByteArray(" id") << QByteArray("t")
                                << bad_key;
    QTest::addRow("key with tab") << QByteArray("token") << QByteArray("id\t") << QByteArray("t")
                                  << bad_key;
    QTest::addRow("key with =") << QByteArray("token") << QByteArray("a=b") << QByteArray("t")
                                << bad_key;
    QTest::addRow("key like a header")
        << QByteArray("token") << QByteArray("[x]") << QByteArray("t") << bad_key;
    QTest::addRow("key like a comment #")
        << QByteArray("token") << QByteArray("#x") << QByteArray("t") << bad_key;
    QTest::addRow("key like a comment ;")
        << QByteArray("token") << QByteArray(";x") << QByteArray("t") << bad_key;
    QTest::addRow("key with LF") << QByteArray("token") << QByteArray("a\nb") << QByteArray("t")
                                 << bad_key;
    QTest::addRow("key not UTF-8")
        << QByteArray("token") << bytes("\xFF") << QByteArray("t") << bad_key;
}

// A refused set() changes nothing: no section is created and no line is written.
void TestIniDocument::setRefused()
{
    QFETCH(QByteArray, section);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, message);

    core::IniDocument document;
    document.read(starter);
    QCOMPARE(error_of([&] { document.set(text(section), text(key), text(value)); }), text(message));
    // The document must still serialize to the starter byte for byte, whichever check refused the
    // set.
    QCOMPARE(document.serialize(), std::string(starter));
    // This shows the missing-section row did not add "Token" as a side effect.
    QVERIFY(!document.has_section("Token"));
}

// value() gives a null pointer for an absent section or key, and a pointer to the stored string
// otherwise.
void TestIniDocument::valueAbsent()
{
    core::IniDocument document;
    document.read("[token]\nid = t\n[other]\nx = 1\n");
    QVERIFY(!document.value("missing", "id"));
    QVERIFY(!document.value("token", "missing"));
    // "x" exists only in [other]; a lookup never falls through to another section.
    QVERIFY(!document.value("token", "x"));
    QVERIFY(!document.value("Token", "id"));
    QVERIFY(!document.value("token", "ID"));
    // The empty key matches no entry, since read() rejects empty keys.
    QVERIFY(!document.value("token", ""));
    QCOMPARE(*document.value("token", "id"), std::string("t"));
}

// A second read adds to the document: its lines are written after the first text's, and its
// sections must not repeat those already held.
void TestIniDocument::readAppends()
{
    core::IniDocument document;
    document.read("[a]\nx = 1\n");
    // The second text's lines, its preamble comment included, follow the first text's lines
    // directly.
    document.read("# about b\n\n[b]\ny = 2\n");
    QCOMPARE(document.serialize(), std::string("[a]\nx = 1\n# about b\n\n[b]\ny = 2\n"));
    // Line numbers restart at 1 for each read() call, yet a section held from an earlier read
    // still counts as a duplicate.
    QCOMPARE(error_of([&] { document.read("[a]\n"); }),
             std::string("line 1: section \"a\" appears twice"));
}

// No QApplication is created: these tests use no widgets or event loop.
QTEST_APPLESS_MAIN(TestIniDocument)
#include "tst_ini_document.moc"
