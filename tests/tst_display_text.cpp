// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "core/display_text.h"
#include "support/test_util.h"

#include <QtTest>

#include <string>

class TestDisplayText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void escape_text_data();
    void escape_text();
    void quote_text_data();
    void quote_text();
    void display_width_data();
    void display_width();
};

// Each row's text goes through escape_text and must come out as expected, byte for byte.
void TestDisplayText::escape_text_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("expected");

    QTest::addRow("plain") << QByteArray("Mountain View, CA 94043")
                           << QByteArray("Mountain View, CA 94043");
    QTest::addRow("other scripts kept")
        << QByteArray("東京 Zürich 😀 e\u0301") << QByteArray("東京 Zürich 😀 e\u0301");
    // A backslash is kept single; only characters that would disturb the shown line are escaped.
    QTest::addRow("backslash kept") << QByteArray("C:\\new") << QByteArray("C:\\new");
    QTest::addRow("line breaks and tab") << QByteArray("a\nb\r\tc") << QByteArray("a\\nb\\r\\tc");
    QTest::addRow("other C0 and DEL")
        << QByteArray("\x01\x1b[31m\x1f\x7f", 8) << QByteArray("\\u0001\\u001b[31m\\u001f\\u007f");
    // The length 3 keeps the NUL and the "b" after it, which the char-pointer constructor would
    // drop.
    QTest::addRow("NUL") << QByteArray("a\0b", 3) << QByteArray("a\\u0000b");
    // U+0080 to U+009F are escaped; U+00A0, just past them, is a no-break space and is kept.
    QTest::addRow("C1 controls") << QByteArray("\u0080\u0085\u009f\u00a0")
                                 << QByteArray("\\u0080\\u0085\\u009f\u00a0");
    QTest::addRow("bidi and separators")
        << QByteArray("\u061c\u200e\u200f\u202a\u202b\u202c\u202d\u202e\u2066\u2067\u2068\u2069"
                      "\u2028\u2029")
        << QByteArray("\\u061c\\u200e\\u200f\\u202a\\u202b\\u202c\\u202d\\u202e\\u2066\\u2067"
                      "\\u2068\\u2069\\u2028\\u2029");
    // Each of these stands right beside an escaped code point (U+061B and U+061D around U+061C,
    // U+2027 before U+2028, U+202F after U+202E, U+00AC before U+00AD), fixing the edges of the
    // escaped ranges.
    QTest::addRow("neighbours kept") << QByteArray("\u061b\u061d\u2010\u2027\u202f\u00ac")
                                     << QByteArray("\u061b\u061d\u2010\u2027\u202f\u00ac");
    // Everything that renders as nothing; past U+FFFF as a surrogate pair, as JSON writes it.
    QTest::addRow("invisible characters")
        << QByteArray("\u00ad\u034f\u200b\u200c\u200d\u2060\u206a\ufe0f\ufeff\U000e0001")
        << QByteArray("\\u00ad\\u034f\\u200b\\u200c\\u200d\\u2060\\u206a\\ufe0f\\ufeff"
                      "\\udb40\\udc01");
    // Not yet assigned, but default-ignorable already: fonts draw them as nothing too.
    QTest::addRow("unassigned invisible characters")
        << QByteArray("\u2065\ufff0\ufff8\U000e0000\U000e0080\U000e0fff")
        << QByteArray("\\u2065\\ufff0\\ufff8\\udb40\\udc00\\udb40\\udc80\\udb43\\udfff");
    // Just outside those ranges: U+2070 after U+206F, U+FFFC after U+FFF8, U+E1000 after U+E0FFF.
    QTest::addRow("neighbours of unassigned invisible characters kept")
        << QByteArray("\u2070x\ufffc\U000e1000") << QByteArray("\u2070x\ufffc\U000e1000");
    // No-break, em and ideographic spaces show as space, so they stay as they are.
    QTest::addRow("space-like characters kept")
        << QByteArray("a\u00a0b\u2003c\u3000") << QByteArray("a\u00a0b\u2003c\u3000");
    // The literal is split so that "b" is not read as a further hex digit of \xff.
    QTest::addRow("invalid byte") << QByteArray("a\xff"
                                                "b")
                                  << QByteArray("a\uFFFDb");
    // Each byte of a cut-off sequence becomes one U+FFFD: two bytes give two replacements, then
    // the "a" comes through unharmed.
    QTest::addRow("truncated sequence") << QByteArray("\xe2\x80"
                                                      "a")
                                        << QByteArray("\uFFFD\uFFFDa");
    // Overlong, surrogate and out-of-range sequences are not decoded: every byte is replaced, so
    // two, three and four U+FFFD here.
    QTest::addRow("overlong") << QByteArray("\xc0\xaf") << QByteArray("\uFFFD\uFFFD");
    QTest::addRow("encoded surrogate")
        << QByteArray("\xed\xa0\x80") << QByteArray("\uFFFD\uFFFD\uFFFD");
    QTest::addRow("past U+10FFFF")
        << QByteArray("\xf4\x90\x80\x80") << QByteArray("\uFFFD\uFFFD\uFFFD\uFFFD");
    // The replacement takes only the bad byte; the bidi override after it is still escaped.
    QTest::addRow("invalid byte before bidi")
        << QByteArray("\xff\u202e") << QByteArray("\uFFFD\\u202e");
}

void TestDisplayText::escape_text()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, expected);
    QCOMPARE(core::escape_text(to_std(text)), to_std(expected));
}

void TestDisplayText::quote_text_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("max_bytes");
    QTest::addColumn<bool>("keep_end");
    QTest::addColumn<QByteArray>("expected");

    // The bound counts bytes of the escaped text, and "…" marks the side given up without counting
    // against the bound.
    QTest::addRow("short") << QByteArray("8.8.8") << 40 << false << QByteArray("8.8.8");
    QTest::addRow("exactly the bound") << QByteArray("abcde") << 5 << false << QByteArray("abcde");
    // "abcdef" is six bytes; five fit, so "f" gives way to "…".
    QTest::addRow("cut, start kept") << QByteArray("abcdef") << 5 << false << QByteArray("abcde…");
    QTest::addRow("cut, end kept") << QByteArray("abcdef") << 5 << true << QByteArray("…bcdef");
    QTest::addRow("escaped as escape_text does") << QByteArray("a\n\u202e\u200b\xff") << 40 << false
                                                 << QByteArray("a\\n\\u202e\\u200b\uFFFD");
    // "\n\n\n" escapes to six bytes; a bound of 4 holds two \n escapes, then "…".
    QTest::addRow("the bound counts the escaped text")
        << QByteArray("\n\n\n") << 4 << false << QByteArray("\\n\\n…");
    // € takes three bytes, so "a€" (four bytes) exceeds 2 and only "a" is kept, no part of €.
    QTest::addRow("cut between characters, start kept")
        << QByteArray("a€b") << 2 << false << QByteArray("a…");
    // With the end kept and a bound of 3, "b" fits but "€b" (four bytes) does not.
    QTest::addRow("cut between characters, end kept")
        << QByteArray("a€b") << 3 << true << QByteArray("…b");
    // An escape is one character to the reader: a cut keeps it whole or leaves it out, never
    // a part of it that reads as other text ("\\u2…", "…00bb").
    QTest::addRow("cut between escapes, start kept")
        << QByteArray("a\u200bb") << 4 << false << QByteArray("a…");
    QTest::addRow("cut between escapes, end kept")
        << QByteArray("a\u200bb") << 4 << true << QByteArray("…b");
    // One \n escape fills two of the three bytes; the next would need four.
    QTest::addRow("cut between short escapes")
        << QByteArray("\n\n\n") << 3 << false << QByteArray("\\n…");
    // Only the text's last bytes are escaped for its end; they start inside the emoji here.
    QTest::addRow("end kept, a long character before it")
        << QByteArray("😀ab") << 5 << true << QByteArray("…ab");
}

void TestDisplayText::quote_text()
{
    QFETCH(QByteArray, text);
    QFETCH(int, max_bytes);
    QFETCH(bool, keep_end);
    QFETCH(QByteArray, expected);
    // max_bytes becomes a std::size_t, and keep_end picks Keep::End or Keep::Start.
    QCOMPARE(core::quote_text(to_std(text), std::size_t(max_bytes),
                              keep_end ? core::Keep::End : core::Keep::Start),
             to_std(expected));
}

void TestDisplayText::display_width_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("width");

    // Widths are in display columns: CJK and emoji take two each, combining marks and the joiner
    // none.
    QTest::addRow("empty") << QByteArray() << 0;
    QTest::addRow("ASCII") << QByteArray("timezone") << 8;
    QTest::addRow("CJK") << QByteArray("東京都") << 6;
    // The three marks add nothing: e and o make 2.
    QTest::addRow("combining marks") << QByteArray("e\u0301o\u0308\u0323") << 2;
    QTest::addRow("emoji") << QByteArray("😀") << 2;
    // The zero width joiner adds nothing: a and b make 2.
    QTest::addRow("zero width joiner") << QByteArray("a\u200db") << 2;
    // Split as above; each invalid byte counts one column, plus one for "a".
    QTest::addRow("invalid bytes") << QByteArray("\xff\xfe"
                                                 "a")
                                   << 3;
}

void TestDisplayText::display_width()
{
    QFETCH(QByteArray, text);
    QFETCH(int, width);
    QCOMPARE(core::display_width(to_std(text)), static_cast<std::size_t>(width));
}

QTEST_APPLESS_MAIN(TestDisplayText)
#include "tst_display_text.moc"
