// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

// What a user sees going wrong in the pane, on the message line, in the PDF and on the
// clipboard with answers in other scripts, a scrolled pane, a larger desktop font, and a method
// clicked while the settings file is gone.

#include "core/answer.h"
#include "https_loader.h"
#include "message_line.h"
#include "support/app_window.h"
#include "support/lookup.h"
#include "support/pdf_text.h"
#include "support/settings_text.h"
#include "support/work_dir.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

class TestLayoutFaults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void values_line_up_whatever_the_key_script_data();
    void values_line_up_whatever_the_key_script();
    void pane_shows_fifteen_whole_rows_data();
    void pane_shows_fifteen_whole_rows();
    void messages_fit_in_a_larger_desktop_font_data();
    void messages_fit_in_a_larger_desktop_font();
    void module_failure_keeps_its_reason();
    void pdf_loses_no_character_data();
    void pdf_loses_no_character();
    void selection_copies_no_invisible_marks();
    void method_clicked_while_the_file_is_gone_stays_the_one_in_force_data();
    void method_clicked_while_the_file_is_gone_stays_the_one_in_force();
};

void TestLayoutFaults::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

namespace {

// The x at which the text at position starts in the pane.
int x_at(QPlainTextEdit *pane, int position)
{
    QTextCursor cursor(pane->document());
    cursor.setPosition(position);
    return pane->cursorRect(cursor).x();
}

} // namespace

void TestLayoutFaults::values_line_up_whatever_the_key_script_data()
{
    QTest::addColumn<QString>("key");
    QTest::addRow("Hebrew") << "עיר";
    QTest::addRow("Hangul") << "도시";
    QTest::addRow("Han") << "城市";
    QTest::addRow("symbol") << "city👍";
}

// Each value starts in the same column: a key whose letters come from another font than the
// pane's must not move its value left or right of the others.
void TestLayoutFaults::values_line_up_whatever_the_key_script()
{
    QFETCH(QString, key);
    Lookup lookup;
    lookup.server.answer_others(
        {200,
         QStringLiteral(R"({"country_code_here": "FR", "%1": "Paris"})").arg(key).toStdString()});
    lookup.search("8.8.8.8");
    QCOMPARE(lookup.app.msg(), "Request ok.");
    QVERIFY(QTest::qWaitForWindowExposed(lookup.app.window()));
    auto *pane = lookup.app.find<QPlainTextEdit>("result");
    const QTextBlock first = pane->document()->firstBlock();
    const QTextBlock second = first.next();
    const int fr = x_at(pane, first.position() + int(first.text().indexOf("FR")));
    const int paris = x_at(pane, second.position() + int(second.text().indexOf("Paris")));
    QVERIFY2(std::abs(fr - paris) <= 1,
             qPrintable(QStringLiteral("FR at x %1, Paris at x %2").arg(fr).arg(paris)));
}

void TestLayoutFaults::pane_shows_fifteen_whole_rows_data()
{
    QTest::addColumn<QString>("value"); // of each row, %1 its number
    QTest::addColumn<int>("scrolled");  // rows scrolled down first
    QTest::addRow("scrolled one row") << "value %1" << 1;
    QTest::addRow("scrolled with the wheel's three rows") << "value %1" << 3;
    QTest::addRow("rows holding a symbol") << QStringLiteral("👍 %1") << 0;
}

// Fifteen rows show whole, and no part of a sixteenth, wherever the pane is scrolled and whatever
// font a row's characters come from.
void TestLayoutFaults::pane_shows_fifteen_whole_rows()
{
    QFETCH(QString, value);
    QFETCH(int, scrolled);
    WorkDir dir;
    AppWindow app;
    auto *pane = app.find<QPlainTextEdit>("result");
    QStringList rows;
    for (int i = 1; i <= 30; ++i)
        rows << QStringLiteral("row%1  ").arg(i, 2, 10, QLatin1Char('0')) + value.arg(i);
    pane->setPlainText(rows.join('\n'));
    QVERIFY(QTest::qWaitForWindowExposed(app.window()));
    pane->verticalScrollBar()->setValue(scrolled);
    QCoreApplication::processEvents();

    const int top = pane->cursorForPosition(QPoint(2, 1)).blockNumber();
    QCOMPARE(top, scrolled);
    const auto rect = [pane](int number) {
        return pane->cursorRect(QTextCursor(pane->document()->findBlockByNumber(number)));
    };
    // Rows stand one line of the pane's font apart, whatever fonts they are drawn in.
    const int row = QFontMetrics(pane->font()).lineSpacing();
    for (int i = 1; i < 16; ++i)
        QCOMPARE(rect(top + i).top() - rect(top + i - 1).top(), row);
    const int view = pane->viewport()->height();
    QVERIFY2(rect(top + 14).top() + row <= view,
             qPrintable(QStringLiteral("15th row ends at %1 in a view of %2")
                            .arg(rect(top + 14).top() + row)
                            .arg(view)));
    QVERIFY2(rect(top + 15).top() >= view,
             qPrintable(QStringLiteral("16th row starts at %1 in a view of %2")
                            .arg(rect(top + 15).top())
                            .arg(view)));
}

void TestLayoutFaults::messages_fit_in_a_larger_desktop_font_data()
{
    QTest::addColumn<int>("points"); // the desktop's font
    QTest::addColumn<QString>("message");
    // A refused write into a folder with a long name: the reason comes last.
    const QString folder =
        "Problem updating Token:\nno new file can be made in the folder \"/home/" +
        QString(74, QLatin1Char('w')) +
        "\", so the settings file is left as it is: Permission denied";
    // The longest a search shows: a refused answer's description, quoting 240 bytes of digits
    // and punctuation, which break into lines less often than words.
    std::string body = R"({"loc": ")";
    while (body.size() < 1000)
        body += "37.4056,-122.0775 ";
    QString answer;
    try {
        core::decode_answer(body + "\x01\"}");
    } catch (const std::exception &error) {
        answer = "Error searching the IP:\n" + QString::fromUtf8(error.what());
    }
    for (int points : {12, 14, 20}) {
        QTest::addRow("settings folder, %d pt", points) << points << folder;
        QTest::addRow("refused answer, %d pt", points) << points << answer;
    }
}

void TestLayoutFaults::module_failure_keeps_its_reason()
{
    // The program unpacked deep in a home folder, its HTTPS module damaged (a download cut
    // short): the search's message names the module's path, then why it cannot be loaded.
    QTemporaryDir top;
    QString folder = top.path();
    for (int i = 0; i < 8; ++i)
        folder += "/downloaded_programs_" + QString::number(i);
    QVERIFY(QDir().mkpath(folder));
    const QString module = folder + "/vardelle-https.so";
    QFile damaged(module);
    QVERIFY(damaged.open(QIODevice::WriteOnly));
    damaged.write("not a library");
    damaged.close();
    QString reason;
    try {
        open_https_module(module.toStdString());
        QFAIL("the damaged module was loaded");
    } catch (const std::exception &error) {
        reason = QString::fromUtf8(error.what());
    }
    const QString message = "Error searching the IP:\n" + reason;

    WorkDir dir;
    AppWindow app;
    QVERIFY(QTest::qWaitForWindowExposed(app.window()));
    auto *msg = app.find<MessageLine>("msg");
    msg->show_message(message, QColor("red"));
    QTest::qWait(50); // the layout settles through posted events
    QVERIFY(drawn_whole(*msg, QColor("red")));
}

// A desktop whose font is larger than the usual 9 or 10 points still gets the program's
// messages whole: the line's 8 rows are counted in lines, but the 300-pixel width is not.
void TestLayoutFaults::messages_fit_in_a_larger_desktop_font()
{
    QFETCH(int, points);
    QFETCH(QString, message);
    const QFont before = QApplication::font();
    QFont larger = before;
    larger.setPointSize(points);
    QApplication::setFont(larger);
    const auto restore = qScopeGuard([&] { QApplication::setFont(before); });
    WorkDir dir;
    AppWindow app;
    QVERIFY(QTest::qWaitForWindowExposed(app.window()));
    auto *msg = app.find<MessageLine>("msg");
    msg->show_message(message, QColor("red"));
    QTest::qWait(50);
    QVERIFY(drawn_whole(*msg, QColor("red")));
}

void TestLayoutFaults::pdf_loses_no_character_data()
{
    QTest::addColumn<QString>("value");
    QTest::addRow("Arabic number sign") << QStringLiteral("\u0600"
                                                          "123");
    QTest::addRow("end of ayah") << QStringLiteral("\u06dd"
                                                   "7");
}

// A visible character the pane shows is drawn in the PDF and read back from it, or written as an
// escape: never drawn as an empty box that gives no text back.
void TestLayoutFaults::pdf_loses_no_character()
{
    QFETCH(QString, value);
    QString pdf;
    Lookup lookup(free_conf, [&pdf] { return pdf; });
    pdf = lookup.dir.path() + "/answer.pdf";
    lookup.server.answer_others(
        {200, QStringLiteral(R"({"sign": "%1"})").arg(value).toStdString()});
    lookup.search("8.8.8.8");
    QCOMPARE(lookup.app.msg(), "Request ok.");
    lookup.app.find<QPushButton>("btnPDF")->click();
    QCOMPARE(lookup.app.msg(), "PDF created.");
    const QString escaped =
        QStringLiteral("\\u%1").arg(value.at(0).unicode(), 4, 16, QLatin1Char('0')) + value.mid(1);
    const QStringList lines = pdf_lines(pdf);
    QVERIFY2(lines == QStringList{"sign - " + value} || lines == QStringList{"sign - " + escaped},
             qPrintable(lines.join('|')));
}

// Text selected in the pane and copied (Ctrl+C, or the X selection a middle click pastes) is the
// text the user sees, without the invisible isolates that keep the pane's cells apart.
void TestLayoutFaults::selection_copies_no_invisible_marks()
{
    Lookup lookup;
    lookup.server.answer_others({200, R"({"city": "תל אביב"})"});
    lookup.search("8.8.8.8");
    QCOMPARE(lookup.app.msg(), "Request ok.");
    auto *pane = lookup.app.find<QPlainTextEdit>("result");
    pane->selectAll();
    pane->copy();
    const QString copied = QApplication::clipboard()->text();
    QVERIFY2(!copied.contains(QChar(0x2068)) && !copied.contains(QChar(0x2069)),
             qPrintable(copied.toUtf8().toHex(' ')));
    QCOMPARE(copied, QStringLiteral("city  תל אביב"));
}

void TestLayoutFaults::method_clicked_while_the_file_is_gone_stays_the_one_in_force_data()
{
    QTest::addColumn<QByteArray>("conf");
    QTest::addColumn<QString>("clicked");
    QTest::addColumn<QString>("in_force");
    QTest::addRow("Free clicked, Token in force") << token_conf << "radioFree"
                                                  << "radioToken";
    QTest::addRow("Token clicked, Free in force") << free_conf << "radioToken"
                                                  << "radioFree";
}

// A method clicked after the settings file went missing: the settings read before stay in force,
// so the window goes back to their method and says why the click did nothing. It never shows
// Free while a search sends the token, nor Token while a search is anonymous.
void TestLayoutFaults::method_clicked_while_the_file_is_gone_stays_the_one_in_force()
{
    QFETCH(QByteArray, conf);
    QFETCH(QString, clicked);
    QFETCH(QString, in_force);
    Lookup lookup(conf);
    QVERIFY(QFile::remove(lookup.dir.conf_path()));
    lookup.app.find<QRadioButton>(qPrintable(clicked))->click();
    QCOMPARE(lookup.app.msg(),
             "Problem reading config file:\nConfig file not exists: files/conf.ini");
    QCOMPARE(lookup.app.msg_colour(), QColor("red"));
    QVERIFY(lookup.app.find<QRadioButton>(qPrintable(in_force))->isChecked());
    QVERIFY(!lookup.app.find<QRadioButton>(qPrintable(clicked))->isChecked());
    const bool token = in_force == "radioToken";
    QCOMPARE(lookup.app.find<QPushButton>("methodButton")->isEnabled(), token);

    lookup.server.answer_others({200, R"({"ip": "8.8.8.8"})"});
    lookup.search("8.8.8.8");
    QCOMPARE(lookup.server.requests().size(), std::size_t(1));
    const std::string query = lookup.server.requests().front().query;
    QVERIFY2((query.find("token=abc") != std::string::npos) == token, query.c_str());
}

QTEST_MAIN(TestLayoutFaults)
#include "tst_layout_faults.moc"
