// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "support/app_window.h"
#include "support/lookup.h"
#include "support/pdf_text.h"
#include "support/settings_text.h"
#include "support/work_dir.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

namespace {

const QString not_an_address = "Error searching the IP:\nNot an IPv4 or IPv6 address: ";

// Looks up an answer of the given body, then writes it to a PDF: the pane must show the table
// and the PDF hold the lines given.
void shown_in_pane_and_pdf(const std::string &body, const QString &table, const QStringList &lines)
{
    QString pdf;
    Lookup lookup(free_conf, [&pdf] { return pdf; });
    pdf = lookup.dir.path() + "/answer.pdf";
    lookup.server.answer_others({200, body});
    lookup.search("8.8.8.8");
    QCOMPARE(lookup.app.msg(), "Request ok.");
    QCOMPARE(lookup.pane(), table);

    lookup.app.find<QPushButton>("btnPDF")->click();
    QCOMPARE(lookup.app.msg(), "PDF created.");
    QCOMPARE(pdf_lines(pdf), lines);
}

} // namespace

class TestHostileText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void address_shows_literally_data();
    void address_shows_literally();
    void long_paste_is_refused_briefly_data();
    void long_paste_is_refused_briefly();
    void answer_shows_literally();
    void nested_values_read_alike_in_pane_and_pdf();
    void rows_read_key_first_data();
    void rows_read_key_first();
};

void TestHostileText::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

void TestHostileText::address_shows_literally_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addRow("bold markup") << "<b>8.8.8.8</b>";
    QTest::addRow("image markup") << "<img src=x>";
    QTest::addRow("link markup") << "<a href=\"https://127.0.0.1/\">8.8.8.8</a>";
    QTest::addRow("entity") << "&lt;b&gt;8.8.8.8";
}

// What was typed comes back on the message line as typed: a label left to guess the format would
// take it for rich text and draw bold type, an image or a link instead. The label's text is the
// same either way: the test looks at what is drawn.
void TestHostileText::address_shows_literally()
{
    QFETCH(QString, typed);
    WorkDir dir(free_conf);
    AppWindow app;
    QTest::keyClicks(app.find<QLineEdit>("ip"), typed);
    app.find<QPushButton>("btnSearch")->click();

    auto *msg = app.find<MessageLine>("msg");
    QCOMPARE(msg->text(), not_an_address + typed);
    QCOMPARE(app.msg_colour(), QColor("red"));
    // The window's layout gives the line the height of its message once events are processed.
    QTRY_COMPARE(msg->height(), msg->sizeHint().height());
    QVERIFY(drawn_whole(*msg, QColor("red")));
}

void TestHostileText::long_paste_is_refused_briefly_data()
{
    QTest::addColumn<QString>("pasted");
    QString addresses;
    while (addresses.size() < 10000)
        addresses += "8.8.8.8 ";
    QTest::addRow("letters") << QString(10000, 'x');
    QTest::addRow("addresses one after another") << addresses.left(10000);
    QTest::addRow("wide characters") << QString(10000, QChar(0x6771));
    QTest::addRow("markup") << QString("<b>").repeated(3334).left(10000);
}

void TestHostileText::long_paste_is_refused_briefly()
{
    QFETCH(QString, pasted);
    Lookup lookup;
    auto *ip = lookup.app.find<QLineEdit>("ip");
    QApplication::clipboard()->setText(pasted);
    ip->paste();
    QCOMPARE(ip->text().size(), 10000);
    lookup.app.find<QPushButton>("btnSearch")->click();

    const QString shown = lookup.app.msg();
    QVERIFY2(shown.size() < 200, qPrintable(QString::number(shown.size())));
    QVERIFY2(shown.startsWith(not_an_address + pasted.left(20)), qPrintable(shown));
    QCOMPARE(lookup.app.msg_colour(), QColor("red"));
    QVERIFY(lookup.server.requests().empty());
}

// Markup, direction overrides and control characters from the service show as text in the pane
// and in the PDF: the overrides and control characters written out as escapes, so every member is
// one row that reads as it is stored.
void TestHostileText::answer_shows_literally()
{
    const std::vector<std::pair<QString, QString>> rows = {
        {"<b>key</b>", "<i>value</i>"},
        {"img", "<img src=x onerror=alert(1)>"},
        {"rlo", R"(\u202eabc)"},
        {R"(k\u202ey)", "v"},
        {"ctl", R"(a\u0000b\u0007c\u001bd)"},
        {"nl", R"(line1\nline2)"},
        {"amp", "&lt;b&gt;"},
        {"isolate", R"(\u2066x\u2069)"},
        {"ltr", R"(\u200e1\u200f)"},
    };
    const std::string body = R"({"<b>key</b>": "<i>value</i>",
        "img": "<img src=x onerror=alert(1)>", "rlo": "\u202eabc", "k\u202ey": "v",
        "ctl": "a\u0000b\u0007c\u001bd", "nl": "line1\nline2", "amp": "&lt;b&gt;",
        "isolate": "\u2066x\u2069", "ltr": "\u200e1\u200f"})";
    qsizetype width = 0;
    for (const auto &[key, value] : rows)
        width = std::max(width, key.size());
    QStringList table;
    QStringList lines;
    for (const auto &[key, value] : rows) {
        table << key.leftJustified(width + 2) + value;
        lines << key + " - " + value;
    }

    shown_in_pane_and_pdf(body, table.join('\n'), lines);
}

// Inside arrays and objects the same characters are escaped in the pane and in the PDF alike: an
// override reversing the rest of the row, or a line separator splitting it, in one and not the
// other would show the reader two different answers.
void TestHostileText::nested_values_read_alike_in_pane_and_pdf()
{
    const std::string body =
        R"({"list": ["\u202eabc", "x\u2028y", "a\u0007b"],)"
        R"( "map": {"k\u202e": "v\u2029w", "deep": [{"c": "\u001b[31m\u2066"}]}})";
    const QString list = R"(["\u202eabc","x\u2028y","a\u0007b"])";
    const QString map = R"({"k\u202e":"v\u2029w","deep":[{"c":"\u001b[31m\u2066"}]})";

    shown_in_pane_and_pdf(body, "list  " + list + "\nmap   " + map,
                          {"list - " + list, "map - " + map});
}

void TestHostileText::rows_read_key_first_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addRow("Hebrew key, number") << "עיר"
                                        << "123";
    QTest::addRow("Arabic key, Latin value") << "البلد"
                                             << "FR";
    QTest::addRow("Arabic key and value") << "مدينة"
                                          << "القاهرة";
    QTest::addRow("Latin key, Hebrew value") << "city"
                                             << "תל אביב";
}

// In the pane as laid out: every row has its key on the left and its value on the right, whatever
// their script, and right-to-left text inside a cell still reads right to left. Copy Result gives
// the table's text alone.
void TestHostileText::rows_read_key_first()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    Lookup lookup;
    lookup.server.answer_others(
        {200, QStringLiteral(R"({"%1": "%2", "ip": "8.8.8.8"})").arg(key, value).toStdString()});
    lookup.search("8.8.8.8");
    QCOMPARE(lookup.app.msg(), "Request ok.");
    auto *pane = lookup.app.find<QPlainTextEdit>("result");
    QVERIFY(QTest::qWaitForWindowExposed(lookup.app.window()));

    // The x of each boundary between the row's characters; key and value are where the pane's
    // text holds them.
    const QString row = pane->document()->firstBlock().text();
    const qsizetype key_at = row.indexOf(key);
    const qsizetype value_at = row.indexOf(value, key_at + key.size());
    QVERIFY(key_at >= 0 && value_at > key_at);
    const auto x = [pane](qsizetype position) {
        QTextCursor cursor(pane->document());
        cursor.setPosition(int(position));
        return pane->cursorRect(cursor).x();
    };
    int key_right = 0;
    for (qsizetype i = key_at; i <= key_at + key.size(); ++i)
        key_right = std::max(key_right, x(i));
    int value_left = INT_MAX;
    for (qsizetype i = value_at; i <= value_at + value.size(); ++i)
        value_left = std::min(value_left, x(i));
    QVERIFY2(
        key_right < value_left,
        qPrintable(QStringLiteral("key up to %1, value from %2").arg(key_right).arg(value_left)));
    // The key starts at the pane's left edge; a right-to-left one reads from its right (the
    // boundaries inside it, from the first character on, go leftwards).
    const int left = std::min(x(key_at), x(key_at + key.size()));
    QVERIFY2(left <= 6, qPrintable(QString::number(left)));
    if (key.at(0).direction() == QChar::DirAL || key.at(0).direction() == QChar::DirR)
        QVERIFY(x(key_at + 1) > x(key_at + 2));

    lookup.app.find<QPushButton>("btnCopy")->click();
    const QString table = QApplication::clipboard()->text();
    QVERIFY2(table.startsWith(key + "  ") && table.contains(value + "\nip"), qPrintable(table));
    QVERIFY(!table.contains(QChar(0x2068)) && !table.contains(QChar(0x2069)));
}

QTEST_MAIN(TestHostileText)
#include "tst_hostile_text.moc"
