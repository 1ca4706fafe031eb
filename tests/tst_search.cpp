// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "support/app_window.h"
#include "support/lookup.h"
#include "support/settings_text.h"
#include "support/test_server.h"
#include "support/test_util.h"
#include "support/work_dir.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWindow>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Processes that keep the processors busy while the object lives.
class BusyLoops
{
public:
    // Forks count children that each spin on a processor, recording only the parent's view of each
    // child; a fork that fails returns a negative value and is skipped, so fewer loops than count
    // may run.
    explicit BusyLoops(int count)
    {
        for (int i = 0; i < count; ++i) {
            // fork returns 0 in the child, which never leaves the loop below, and the child's pid
            // in the parent, which keeps it for the destructor.
            const pid_t pid = ::fork();
            if (pid == 0) {
                // Bounded, should this process end without stopping it.
                ::alarm(60);
                // The empty asm with a memory clobber gives the endless loop an effect the
                // compiler must keep, since C++ lets it assume a loop without side effects ends.
                for (;;)
                    asm volatile("" ::: "memory");
            }
            // Only real children are recorded, so the destructor never signals a negative pid.
            if (pid > 0)
                pids_.push_back(pid);
        }
    }
    // Each child is killed with SIGKILL and then reaped with waitpid, so none is left running or
    // as a zombie once the object goes.
    ~BusyLoops()
    {
        for (const pid_t pid : pids_) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    // Copying is deleted because two owners would each kill and reap the same pids.
    BusyLoops(const BusyLoops &) = delete;
    BusyLoops &operator=(const BusyLoops &) = delete;

private:
    // The pids of the children forked by this object, in the order they were started.
    std::vector<pid_t> pids_;
};

// The answer most rows serve; its three members come out in this order in the table.
const std::string small_answer = R"({"ip": "8.8.8.8", "anycast": true, "city": "Mountain View"})";
// The key column is as wide as "anycast" (7) plus two spaces, so "ip" takes 7 spaces and "city" 5
// before each value starts at column 9.
const QString small_table = "ip       8.8.8.8\nanycast  true\ncity     Mountain View";

// Makes Lookup's search callable as run, the one step each test adds to the fixture's server, work
// directory and window.
struct Search : Lookup
{
    using Lookup::Lookup;
    void run(const QString &typed) const { search(typed); }
};

} // namespace

// Tests one search from typed text through settings, address checks and the service's answer to
// the message, pane, buttons and entry, and tests that input given while a lookup blocks the
// window is dropped.
class TestSearch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void outcome_data();
    void outcome();
    void second_success_replaces_the_first();
    void input_during_a_lookup_is_dropped_data();
    void input_during_a_lookup_is_dropped();
    void input_given_during_a_lookup_and_read_late_is_dropped_data();
    void input_given_during_a_lookup_and_read_late_is_dropped();
    void runs_on_earlier_settings_when_the_file_is_gone();
};

// Each row names the settings, the typed text, the server's status and body, the expected message
// and the request target; an empty target means the search must fail before any request goes out.
void TestSearch::outcome_data()
{
    QTest::addColumn<QByteArray>("conf");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("message"); // "%BASE%" stands for the server's address
    QTest::addColumn<QString>("sent");    // the request's target; empty when none may be sent

    // Served to every row; rows that fail before sending never read it.
    const QString ok = QString::fromStdString(small_answer);
    QTest::addRow("free IPv4 with spaces around")
        << free_conf << "  8.8.8.8 \t" << 200 << ok << "Request ok."
        << "/8.8.8.8/json";
    // U+00A0, U+200B, U+3000 and U+FEFF around the address are trimmed like ASCII spaces, so the
    // request target is the bare address.
    QTest::addRow("free IPv4 with Unicode spaces and invisible characters around")
        << free_conf << "\u00a0\u200b8.8.8.8\u3000\ufeff" << 200 << ok << "Request ok."
        << "/8.8.8.8/json";
    // The expanded IPv6 form is sent compressed: the run of zero groups becomes "::", giving
    // "2606:4700:4700::1111".
    QTest::addRow("token IPv6 in canonical form")
        << token_conf << "2606:4700:4700:0:0:0:0:1111" << 200 << ok << "Request ok."
        << "/2606:4700:4700::1111/?token=abc";
    // The token is percent-encoded in the query: "&" becomes %26, the space %20 and "#" %23.
    QTest::addRow("token with query characters")
        << QByteArray("[token]\nid = a&b c#d\nuse = True\n") << "8.8.8.8" << 200 << ok
        << "Request ok."
        << "/8.8.8.8/?token=a%26b%20c%23d";
    QTest::addRow("not an address") << free_conf << "8.8.8" << 200 << ok
                                    << "Error searching the IP:\nNot an IPv4 or IPv6 address: 8.8.8"
                                    << "";
    QTest::addRow("empty text") << free_conf << "" << 200 << ok
                                << "Error searching the IP:\nNo address was given."
                                << "";
    QTest::addRow("private") << free_conf << "10.0.0.1" << 200 << ok
                             << "Error searching the IP:\nThe IP is not public: 10.0.0.1"
                             << "";
    QTest::addRow("loopback") << free_conf << "127.0.0.1" << 200 << ok
                              << "Error searching the IP:\nThe IP is not public: 127.0.0.1"
                              << "";
    // The address is reported in lower case, as "fe80::1", whatever case was typed.
    QTest::addRow("link-local IPv6") << free_conf << "FE80::1" << 200 << ok
                                     << "Error searching the IP:\nThe IP is not public: fe80::1"
                                     << "";
    QTest::addRow("token mode, empty token")
        << QByteArray("[token]\nid =\nuse = True\n") << "8.8.8.8" << 200 << ok
        << "Error searching the IP:\nYour Token ID is empty."
        << "";
    // A settings line that is not an entry stops the search with the file and line in the message,
    // and no request carries the token.
    QTest::addRow("settings read in part: the token stays home")
        << QByteArray("[token]\nid = abc\nuse = True\nnot an entry\n") << "8.8.8.8" << 200 << ok
        << "Error searching the IP:\nfiles/conf.ini: line 4: expected \"key = value\" or "
           "\"[section]\""
        << "";
    // Only "True" selects token mode; "true" falls back to the free endpoint ending in /json.
    QTest::addRow("use in lower case: free, the token stays home")
        << QByteArray("[token]\nid = abc\nuse = true\n") << "8.8.8.8" << 200 << ok << "Request ok."
        << "/8.8.8.8/json";
    QTest::addRow("no use entry")
        << QByteArray("[token]\nid = abc\n") << "8.8.8.8" << 200 << ok
        << "Error searching the IP:\nthe settings have no entry \"use\" in section \"token\""
        << "";
    // The 404 message shows the full URL; outcome swaps %BASE% for the server's base URL before
    // comparing.
    QTest::addRow("404 with JSON")
        << free_conf << "8.8.8.8" << 404
        << QString::fromStdString(TestServer::data("404-wrong-ip.json"))
        << "Error searching the IP:\nProblem with the request.\nURL: %BASE%/8.8.8.8/json"
        << "/8.8.8.8/json";
}

// Runs one row, then checks the message and its colour, that the token never appears, the buttons,
// the pane, the cleared entry, the cursor, and how many requests went out and to what target.
void TestSearch::outcome()
{
    QFETCH(QByteArray, conf);
    QFETCH(QString, typed);
    QFETCH(int, status);
    QFETCH(QString, body);
    QFETCH(QString, message);
    QFETCH(QString, sent);
    Search search(conf);
    search.server.answer_others({status, body.toStdString()});
    // Start-up completes the file; the search must meet it as the row gives it.
    search.dir.write_conf(conf);
    // An earlier result, so a failure shows that it empties the pane and disables the buttons.
    search.app.app()->buttons_action_state(true);
    search.app.find<QPlainTextEdit>("result")->setPlainText("earlier result");

    search.run(typed);

    // Success is read from the expected message alone, since "Request ok." is the one success
    // message among the rows.
    const bool success = message == "Request ok.";
    message.replace("%BASE%", QString::fromStdString(search.server.base_url()));
    QCOMPARE(search.app.msg(), message);
    QCOMPARE(search.app.msg_colour(), QColor(success ? "green" : "red"));
    // "abc" is the token in the token rows; no message may reveal it.
    QVERIFY(!search.app.msg().contains("abc"));
    QCOMPARE(search.app.buttons_enabled(), success);
    QCOMPARE(search.pane(), success ? small_table : QString());
    // The entry is emptied after a failure as well as after a success.
    QCOMPARE(search.app.find<QLineEdit>("ip")->text(), QString());
    QVERIFY(!QApplication::overrideCursor()); // the wait cursor is gone

    // Rows with an empty target require zero requests; the others require exactly one with that
    // target.
    const auto requests = search.server.requests();
    QCOMPARE(requests.size(), sent.isEmpty() ? 0u : 1u);
    if (!sent.isEmpty())
        QCOMPARE(requests.front().target, sent.toStdString());
}

// The first answer's widest key is "hostname" (8), so its values start at column 10; after the
// second search the pane holds only the second table with its own width of 9.
void TestSearch::second_success_replaces_the_first()
{
    Search search(free_conf);
    search.server.answer("/8.8.8.8/json", {200, TestServer::data("8.8.8.8-anonymous.json")});
    search.server.answer("/1.1.1.1/json", {200, small_answer});
    search.run("8.8.8.8");
    QVERIFY(search.pane().startsWith("ip        8.8.8.8\nhostname  dns.google\n"));
    QVERIFY(search.pane().endsWith("\nreadme    https://ipinfo.io/missingauth"));
    search.run("1.1.1.1");
    QCOMPARE(search.pane(), small_table);
}

// Each row names the widget the input is meant for, by object name, and the kind of input to send
// while the request is held.
void TestSearch::input_during_a_lookup_is_dropped_data()
{
    QTest::addColumn<QByteArray>("conf");
    QTest::addColumn<QString>("target"); // the widget the input is for
    QTest::addColumn<QString>("input");  // "click", "double click", "through the window", a key
    QTest::addRow("second click on Search") << free_conf << "btnSearch"
                                            << "click";
    QTest::addRow("double click on Search") << free_conf << "btnSearch"
                                            << "double click";
    QTest::addRow("click on Search through the window") << free_conf << "btnSearch"
                                                        << "through the window";
    QTest::addRow("click on Clear") << free_conf << "btnClear"
                                    << "click";
    QTest::addRow("click on To PDF") << free_conf << "btnPDF"
                                     << "click";
    QTest::addRow("click on Edit Token") << token_conf << "methodButton"
                                         << "click";
    QTest::addRow("Escape") << free_conf << "ip"
                            << "Escape";
    QTest::addRow("typing into the entry") << free_conf << "ip"
                                           << "1";
}

// The lookup holds the window while it waits for the service. Clicks and keys given meanwhile are
// posted from the server's thread, while the request blocks; none may act once it is over.
void TestSearch::input_during_a_lookup_is_dropped()
{
    QFETCH(QByteArray, conf);
    QFETCH(QString, target);
    QFETCH(QString, input);
    TestServer server;
    WorkDir dir(conf);
    // Counts calls to the PDF path prompt; a click on To PDF that acted would make it non-zero.
    std::atomic<int> pdf_asked = 0;
    const Vardelle::Services services{.base_url = server.base_url(),
                                      .http = {.ca_file = server.ca_file()},
                                      .ask_pdf_path = [&pdf_asked] {
                                          ++pdf_asked;
                                          return QString();
                                      }};
    AppWindow app(services);
    QVERIFY(QTest::qWaitForWindowExposed(app.window()));
    // The target is looked up by object name from the row.
    auto *widget = app.find<QWidget>(target.toLatin1().constData());
    // Made here, sent from the server's thread: posting is the one thread-safe part.
    std::vector<std::pair<QObject *, QEvent *>> events;
    const QPointF centre = QRectF(widget->rect()).center();
    // Builds one mouse event; "through the window" sends it to the QWindow at the point mapped
    // into the top-level widget, so it passes through the window's own dispatch rather than
    // straight to the widget.
    const auto mouse = [&](QEvent::Type type, Qt::MouseButtons buttons) {
        QObject *to = widget;
        QPointF at = centre;
        if (input == "through the window") {
            to = app.window()->windowHandle();
            at = widget->mapTo(app.window(), centre);
        }
        events.emplace_back(to, new QMouseEvent(type, at, widget->mapToGlobal(centre),
                                                Qt::LeftButton, buttons, Qt::NoModifier));
    };
    if (input == "click" || input == "double click" || input == "through the window") {
        mouse(QEvent::MouseButtonPress, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, Qt::NoButton);
        // A double click is press, release, press, double-click, release, the order Qt delivers
        // them in.
        if (input == "double click") {
            mouse(QEvent::MouseButtonPress, Qt::LeftButton);
            mouse(QEvent::MouseButtonDblClick, Qt::LeftButton);
            mouse(QEvent::MouseButtonRelease, Qt::NoButton);
        }
    } else {
        // Escape carries the text 0x1b; any other input is the key "1" carrying its own text.
        const int key = input == "Escape" ? int(Qt::Key_Escape) : int(Qt::Key_1);
        const QString text = input == "Escape" ? QString(QChar(0x1b)) : input;
        events.emplace_back(widget, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, text));
        events.emplace_back(widget, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, text));
    }
    // The cursor the window shows while the lookup waits: read here while the window's thread is
    // blocked in the request, so nothing changes it meanwhile.
    std::optional<Qt::CursorShape> cursor;
    // Runs on the server's thread while the window's thread waits inside the request;
    // std::exchange empties the vector so the events are posted once, and postEvent takes
    // ownership of each.
    server.handle("/8\\.8\\.8\\.8/.*",
                  [&events, &cursor](const httplib::Request &, httplib::Response &response) {
                      cursor = shown_cursor();
                      for (auto &[to, event] : std::exchange(events, {}))
                          QCoreApplication::postEvent(to, event);
                      response.set_content(small_answer, "application/json");
                  });

    QTest::keyClicks(app.find<QLineEdit>("ip"), "8.8.8.8");
    app.find<QPushButton>("btnSearch")->click();
    // A set cursor proves the handler ran while the lookup waited.
    QVERIFY(cursor);
    QCOMPARE(*cursor, Qt::WaitCursor);
    // Lets the window's thread process the posted events after the lookup returns.
    QTest::qWait(100);

    // An empty list shows the handler posted every event.
    QVERIFY(events.empty()); // all were posted
    QVERIFY(app.open());
    QCOMPARE(app.msg(), "Request ok.");
    QCOMPARE(app.pane(), small_table);
    QVERIFY(app.find<QPushButton>("btnClear")->isEnabled());
    QCOMPARE(app.find<QLineEdit>("ip")->text(), QString());
    // One request, no PDF prompt, no modal widget or dialog and no wait cursor together show that
    // no posted input acted.
    QCOMPARE(server.requests().size(), 1u);
    QCOMPARE(pdf_asked.load(), 0);
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY(app.window()->findChildren<QDialog *>().isEmpty());
    QVERIFY(!QApplication::overrideCursor());

    // Input after the lookup acts as always.
    QTest::keyClicks(app.find<QLineEdit>("ip"), "1");
    QCOMPARE(app.find<QLineEdit>("ip")->text(), "1");
}

void TestSearch::input_given_during_a_lookup_and_read_late_is_dropped_data()
{
    QTest::addColumn<QString>("input");
    QTest::addRow("double click on Search") << "double click";
    QTest::addRow("Escape") << "Escape";
}

// On a busy machine the window system's events for input given during the wait reach the program
// only after the lookup is over, however long it waits for them: they carry the time they were
// given, which tells them apart from new input. Two busy processes run beside the test.
void TestSearch::input_given_during_a_lookup_and_read_late_is_dropped()
{
    QFETCH(QString, input);
    // Two spinning children keep the machine busy for the whole test.
    const BusyLoops busy(2);
    TestServer server;
    WorkDir dir(free_conf);
    AppWindow app(
        Vardelle::Services{.base_url = server.base_url(), .http = {.ca_file = server.ca_file()}});
    QVERIFY(QTest::qWaitForWindowExposed(app.window()));
    QWindow *window = app.window()->windowHandle();
    auto *search = app.find<QPushButton>("btnSearch");
    const QPointF at = search->mapTo(app.window(), QRectF(search->rect()).center());
    // Milliseconds of the steady clock, used as the timestamps of every posted input event.
    const auto now = [] {
        using namespace std::chrono;
        return qint64(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    };
    // Stamps an input event with the time it was given and posts it to the QWindow.
    const auto post = [&](QEvent *event, qint64 given) {
        static_cast<QInputEvent *>(event)->setTimestamp(quint64(given));
        QCoreApplication::postEvent(window, event);
    };
    const auto mouse = [&](QEvent::Type type, Qt::MouseButtons buttons, qint64 given) {
        post(new QMouseEvent(type, at, window->mapToGlobal(at), Qt::LeftButton, buttons,
                             Qt::NoModifier),
             given);
    };
    // The window system's clock: this pointer move is read at once.
    mouse(QEvent::MouseMove, Qt::NoButton, now());
    // Lets the first pointer move be processed before the lookup starts.
    QTest::qWait(20);

    // Written on the server's thread while the request is held and read here after the lookup
    // returns.
    std::atomic<qint64> given = 0;
    server.handle("/8\\.8\\.8\\.8/.*", [&](const httplib::Request &, httplib::Response &response) {
        given = now();
        response.set_content(small_answer, "application/json");
    });
    QTest::keyClicks(app.find<QLineEdit>("ip"), "8.8.8.8");
    search->click();
    // click returns only after the lookup has finished, so the message is already set.
    QCOMPARE(app.msg(), "Request ok.");

    // Read only now, as a busy machine delivers them.
    if (input == "double click") {
        // Every event carries a time from while the request was held, one millisecond apart as a
        // real double click would.
        mouse(QEvent::MouseButtonPress, Qt::LeftButton, given);
        mouse(QEvent::MouseButtonRelease, Qt::NoButton, given);
        mouse(QEvent::MouseButtonPress, Qt::LeftButton, given + 1);
        mouse(QEvent::MouseButtonDblClick, Qt::LeftButton, given + 1);
        mouse(QEvent::MouseButtonRelease, Qt::NoButton, given + 2);
    } else {
        post(new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, "\x1b"), given);
        post(new QKeyEvent(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier, "\x1b"), given);
    }
    // Gives the late events time to be processed.
    QTest::qWait(200);

    QVERIFY(app.open());
    QCOMPARE(app.msg(), "Request ok.");
    QCOMPARE(app.pane(), small_table);
    QCOMPARE(server.requests().size(), 1u);
    // Search must not be left pressed by a press that was dropped.
    QVERIFY(!search->isDown());

    // Input given after the lookup acts as always.
    mouse(QEvent::MouseButtonPress, Qt::LeftButton, now());
    mouse(QEvent::MouseButtonRelease, Qt::NoButton, now());
    QTRY_COMPARE(app.msg(), "Error searching the IP:\nNo address was given.");
}

// The settings file is removed after start-up, yet the search still uses the token read earlier,
// as the request target shows.
void TestSearch::runs_on_earlier_settings_when_the_file_is_gone()
{
    Search search(token_conf);
    search.server.answer_others({200, small_answer});
    QVERIFY(QFile::remove(search.dir.conf_path()));
    search.run("8.8.8.8");
    QCOMPARE(search.app.msg(), "Request ok.");
    QCOMPARE(search.server.requests().at(0).target, "/8.8.8.8/?token=abc");
}

// QTEST_MAIN creates the QApplication the windows and widgets here need.
QTEST_MAIN(TestSearch)
#include "tst_search.moc"
