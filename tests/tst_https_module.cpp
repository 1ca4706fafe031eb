// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "support/app_window.h"
#include "support/test_server.h"
#include "support/work_dir.h"

#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

namespace {

const std::string answer = R"({"ip": "8.8.8.8", "city": "Mountain View"})";

// Whether libcurl is mapped into this process: the test program itself does not link it.
bool libcurl_loaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        qFatal("cannot read /proc/self/maps");
    return maps.readAll().contains("libcurl");
}

void type_and_search(const AppWindow &app, const QString &typed)
{
    QTest::keyClicks(app.find<QLineEdit>("ip"), typed);
    app.find<QPushButton>("btnSearch")->click();
}

} // namespace

class TestHttpsModule : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void loaded_by_the_first_key_stroke_without_a_request();
    void loaded_by_search_when_nothing_was_typed();
    void a_bad_module_is_told_on_the_message_line_data();
    void a_bad_module_is_told_on_the_message_line();
};

void TestHttpsModule::loaded_by_the_first_key_stroke_without_a_request()
{
    TestServer server;
    server.answer("/8.8.8.8/json", {200, answer});
    const WorkDir dir;
    AppWindow app(Vardelle::Services{server.base_url(), server.ca_file(), {}});
    QVERIFY(QTest::qWaitForWindowExposed(app.window()));
    QVERIFY(!libcurl_loaded());
    QVERIFY(!app.app()->http_client());

    QTest::keyClick(app.find<QLineEdit>("ip"), Qt::Key_8);
    QVERIFY(app.app()->http_client());
    QVERIFY(libcurl_loaded());
    QVERIFY(server.requests().empty());
    QCOMPARE(app.msg(), QString());

    const core::HttpSession *loaded = app.app()->http_client();
    type_and_search(app, QStringLiteral(".8.8.8"));
    QCOMPARE(app.msg(), QStringLiteral("Request ok."));
    QCOMPARE(server.requests().size(), std::size_t(1));
    // The client made by the key stroke is the one the search used.
    QCOMPARE(app.app()->http_client(), loaded);
    QVERIFY(app.find<QPlainTextEdit>("result")->toPlainText().startsWith("ip    8.8.8.8"));
}

void TestHttpsModule::loaded_by_search_when_nothing_was_typed()
{
    TestServer server;
    server.answer("/8.8.8.8/json", {200, answer});
    const WorkDir dir;
    AppWindow app(Vardelle::Services{server.base_url(), server.ca_file(), {}});
    // Text set by the program, not typed: no edit signal.
    app.find<QLineEdit>("ip")->setText(QStringLiteral("8.8.8.8"));
    QVERIFY(!app.app()->http_client());
    app.find<QPushButton>("btnSearch")->click();
    QCOMPARE(app.msg(), QStringLiteral("Request ok."));
    QVERIFY(app.app()->http_client());
}

void TestHttpsModule::a_bad_module_is_told_on_the_message_line_data()
{
    QTest::addColumn<QString>("module"); // "%DIR%" stands for a temporary folder
    QTest::addColumn<QString>("why");

    QTest::addRow("missing") << "%DIR%/vardelle-https.so"
                             << "the HTTPS module could not be loaded: %DIR%/vardelle-https.so: "
                                "cannot open shared object file: No such file or directory";
    QTest::addRow("not a library") << "%DIR%/text.so"
                                   << "the HTTPS module could not be loaded: %DIR%/text.so: ";
    QTest::addRow("no entry point") << VARDELLE_FAKE_NO_ENTRY
                                    << "the HTTPS module " VARDELLE_FAKE_NO_ENTRY
                                       " has no entry point vardelle_https_session_v1";
    QTest::addRow("refuses") << VARDELLE_FAKE_REFUSING
                             << "the HTTPS module could not start: no TLS library today";
}

void TestHttpsModule::a_bad_module_is_told_on_the_message_line()
{
    QFETCH(QString, module);
    QFETCH(QString, why);
    const QTemporaryDir temp;
    module.replace("%DIR%", temp.path());
    why.replace("%DIR%", temp.path());
    QFile text(temp.filePath("text.so"));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("[token]\nid = \n");
    text.close();

    TestServer server;
    const WorkDir dir;
    Vardelle::Services services{server.base_url(), server.ca_file(), {}};
    services.https_module = module.toStdString();
    AppWindow app(services);
    // Tried at the first key stroke, silently; told, and tried again, at each Search.
    for (int round = 0; round < 2; ++round) {
        type_and_search(app, QStringLiteral("8.8.8.8"));
        QVERIFY2(app.msg().startsWith("Error searching the IP:\n" + why), qPrintable(app.msg()));
        QCOMPARE(app.msg_colour(), QColor("red"));
        QVERIFY(!app.find<QPushButton>("btnCopy")->isEnabled());
        QCOMPARE(app.find<QLineEdit>("ip")->text(), QString());
    }
    QVERIFY(!app.app()->http_client());
    QVERIFY(server.requests().empty());
}

QTEST_MAIN(TestHttpsModule)
#include "tst_https_module.moc"
