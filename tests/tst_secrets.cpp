// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "support/app_window.h"
#include "support/captured_output.h"
#include "support/local_socket.h"
#include "support/pdf_text.h"
#include "support/settings_text.h"
#include "support/test_server.h"
#include "support/test_util.h"
#include "support/work_dir.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include <filesystem>
#include <memory>
#include <stdexcept>

namespace {

// Distinctive, and made of characters that percent-encoding leaves alone, so the text that goes
// out is the text searched for.
const QString first_token = "Sk7qT9vX2-unique-Zw4";
const QString second_token = "Nt5rU8yW1-unique-Lp3";
const QString hidden = "<token>";
const std::string small_answer = R"({"ip": "8.8.8.8", "city": "Mountain View"})";

QString without_tokens(QString text)
{
    return text.replace(first_token, hidden).replace(second_token, hidden);
}

// Either token, or the first half of one (a display that cut a token short).
bool holds_token(const QString &text)
{
    for (const QString &token : {first_token, second_token}) {
        if (text.contains(token) || text.contains(token.left(token.size() / 2)))
            return true;
    }
    return false;
}

bool holds_token(const QByteArray &bytes)
{
    return holds_token(QString::fromLatin1(bytes));
}

// Where a token shows in any window, the clipboard included; empty when it shows nowhere.
QString token_shown()
{
    QStringList found;
    const auto look = [&found](const QObject *where, const char *what, const QString &text) {
        if (holds_token(text))
            found << QStringLiteral("%1 %2: %3")
                         .arg(where->objectName(), QString::fromLatin1(what), without_tokens(text));
    };
    for (const QWidget *widget : QApplication::allWidgets()) {
        look(widget, "title", widget->windowTitle());
        look(widget, "tooltip", widget->toolTip());
        look(widget, "accessible name", widget->accessibleName());
        if (const auto *label = qobject_cast<const QLabel *>(widget))
            look(widget, "label", label->text());
        if (const auto *edit = qobject_cast<const QLineEdit *>(widget))
            look(widget, "entry", edit->displayText());
        if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
            look(widget, "button", button->text());
        if (const auto *pane = qobject_cast<const QPlainTextEdit *>(widget))
            look(widget, "pane", pane->toPlainText());
    }
    if (holds_token(QGuiApplication::clipboard()->text()))
        found << "clipboard: " + without_tokens(QGuiApplication::clipboard()->text());
    return found.join('\n');
}

QDialog *token_dialog(const AppWindow &app)
{
    return app.window()->findChild<QDialog *>("editTokenWindow");
}

} // namespace

class TestSecrets : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void token_never_shows();
};

void TestSecrets::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

// Every action the program has, in token mode with a token that can be told apart from
// anything else: the token goes to the service and into the settings file, and nowhere else.
void TestSecrets::token_never_shows()
{
    TestServer server;
    server.answer("/8.8.8.8/", {200, small_answer});
    server.answer("/1.1.1.1/", {404, TestServer::data("404-wrong-ip.json")});
    server.answer("/9.9.9.9/", {429, TestServer::data("429-rate-limit.json")});
    WorkDir dir(("[token]\nid = " + first_token + "\nuse = True\n").toUtf8());
    const QString pdf_path = dir.path() + "/result.pdf";
    // pdf_path by reference: a copy makes GCC 12 at -O3 warn falsely of an uninitialised string.
    const Vardelle::Services services{.base_url = server.base_url(),
                                      .http = {.ca_file = server.ca_file()},
                                      .ask_pdf_path = [&pdf_path] { return pdf_path; }};
    const QString failed_request = "Error searching the IP:\nProblem with the request.\nURL: %1/%2/"
                                   "?token=***";
    QStringList seen; // every message, in order, for the check at the end
    QString pdf;
    QByteArray pdf_bytes;
    LocalSocket refusing(false);
    LocalSocket silent(true);

    // What was printed is shown after, tokens hidden.
    CapturedOutput output(true, [](const QByteArray &printed) {
        return without_tokens(QString::fromUtf8(printed)).toUtf8();
    });
    {
        AppWindow app(services);
        const auto act = [&app, &seen](const char *what) {
            seen << QString::fromLatin1(what) + ": " + app.msg();
            return token_shown();
        };
        QCOMPARE(act("start-up"), QString());
        QVERIFY(app.find<QRadioButton>("radioToken")->isChecked());
        app.find<QRadioButton>("radioFree")->click();
        QCOMPARE(act("switch to Free"), QString());
        app.find<QRadioButton>("radioToken")->click();
        QCOMPARE(act("switch to Token"), QString());
        QVERIFY(owner_only(dir.conf_path()));

        app.find<QPushButton>("methodButton")->click();
        QVERIFY(token_dialog(app));
        QCOMPARE(token_dialog(app)->findChild<QLineEdit *>("oldToken")->text(), first_token);
        QCOMPARE(act("dialog opened"), QString());
        token_dialog(app)->findChild<QPushButton *>("btnCancel")->click();
        QTRY_VERIFY(!token_dialog(app));
        QCOMPARE(act("dialog cancelled"), QString());

        app.find<QPushButton>("methodButton")->click();
        QVERIFY(token_dialog(app));
        QTest::keyClicks(token_dialog(app)->findChild<QLineEdit *>("newToken"), second_token);
        // The entry shows what is typed into it, as any entry does; nothing else may.
        token_dialog(app)->findChild<QPushButton *>("btnUpdateToken")->click();
        QTRY_VERIFY(!token_dialog(app));
        QCOMPARE(act("token updated"), QString());
        QVERIFY(read_all(dir.conf_path()).contains(second_token.toUtf8()));
        QVERIFY(owner_only(dir.conf_path()));

        app.search("8.8.8.8");
        QCOMPARE(act("search"), QString());
        QCOMPARE(app.msg(), "Request ok.");
        // The token did go out, so its absence everywhere else means something.
        QCOMPARE(server.requests().back().query, "token=" + second_token.toStdString());
        app.find<QPushButton>("btnCopy")->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), "ip    8.8.8.8\ncity  Mountain View");
        QCOMPARE(act("copy"), QString());
        app.find<QPushButton>("btnPDF")->click();
        QCOMPARE(app.msg(), "PDF created.");
        QCOMPARE(act("PDF"), QString());
        pdf = pdf_text(pdf_path);
        pdf_bytes = read_all(pdf_path);
        app.find<QPushButton>("btnClear")->click();
        QCOMPARE(act("clear"), QString());

        app.search("1.1.1.1");
        QCOMPARE(app.msg(),
                 failed_request.arg(QString::fromStdString(server.base_url()), "1.1.1.1"));
        QCOMPARE(act("404"), QString());
        app.search("9.9.9.9");
        QCOMPARE(app.msg(),
                 failed_request.arg(QString::fromStdString(server.base_url()), "9.9.9.9"));
        QCOMPARE(act("429"), QString());
    }
    for (const bool listening : {false, true}) {
        Vardelle::Services elsewhere = services;
        elsewhere.base_url = (listening ? silent : refusing).base_url();
        elsewhere.http.connect_timeout_ms = 300;
        elsewhere.http.total_timeout_ms = 600;
        AppWindow app(elsewhere);
        app.search("8.8.8.8");
        seen << app.msg();
        // A handshake that never ends is worded either way by libcurl, by when the bound hits.
        const QRegularExpression reason(
            listening ? "(SSL connection timeout|Connection timed out after \\d+ milliseconds)$"
                      : "Couldn't connect to server$");
        QVERIFY2(app.msg().startsWith("Error searching the IP:\n") &&
                     reason.match(app.msg()).hasMatch(),
                 qPrintable(app.msg()));
        QCOMPARE(token_shown(), QString());
    }
    {
        AppWindow app(services);
        app.find<QPushButton>("methodButton")->click();
        QVERIFY(token_dialog(app));
        token_dialog(app)->findChild<QPushButton *>("btnDeleteToken")->click();
        QTRY_VERIFY(!token_dialog(app));
        QCOMPARE(app.msg(), "Token deleted.");
        QCOMPARE(token_shown(), QString());
        QVERIFY(owner_only(dir.conf_path()));
        QVERIFY(!holds_token(read_all(dir.conf_path())));
    }
    const QByteArray printed = output.finish();

    QVERIFY2(!holds_token(seen.join('\n')), qPrintable(without_tokens(seen.join('\n'))));
    QVERIFY(pdf.contains("city - Mountain View"));
    QVERIFY2(!holds_token(pdf), qPrintable(without_tokens(pdf)));
    QVERIFY(pdf_bytes.startsWith("%PDF-"));
    QVERIFY(!holds_token(pdf_bytes));
    QVERIFY2(!holds_token(printed), qPrintable(without_tokens(QString::fromUtf8(printed))));
}

QTEST_MAIN(TestSecrets)
#include "tst_secrets.moc"
