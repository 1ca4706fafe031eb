// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "bare_window.h"
#include "bench_main.h"
#include "bench_server.h"
#include "core/result_table.h"
#include "https/https_client.h"
#include "reference_get.h"
#include "support/delay_proxy.h"
#include "support/work_dir.h"
#include "vardelle.h"

#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

const char *const answer_path = "/8.8.8.8/json";
// The same answer after 20 ms, as from a service close by.
const char *const slow_address = "1.1.1.1";
const char *const slow_path = "/1.1.1.1/json";

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The processor time of this thread, where the window makes its lookups (the server and the
// delaying proxy run in threads of their own).
double thread_cpu_seconds()
{
    timespec now = {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// The service's answer for 8.8.8.8, as the tests keep it.
std::string recorded_answer()
{
    std::ifstream file(VARDELLE_TEST_DATA "/8.8.8.8-anonymous.json", std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    if (bytes.str().empty())
        qFatal("no recorded answer in %s", VARDELLE_TEST_DATA);
    return bytes.str();
}

// The local HTTPS server, answering the address's lookup with the service's recorded answer.
struct AnsweringServer : BenchServer
{
    AnsweringServer()
    {
        const std::string body = recorded_answer();
        answer(answer_path, body);
        answer(slow_path, body, std::chrono::milliseconds(20));
    }
};

BenchServer &server()
{
    static AnsweringServer instance;
    return instance;
}

// The server behind a link of 20 ms each way, a round trip of 40 ms. The link's TCP handshake is
// not delayed (the proxy's kernel completes it): a first lookup over a real link takes one round
// trip more.
const DelayProxy &delayed()
{
    static DelayProxy instance(server().port(), std::chrono::milliseconds(20));
    return instance;
}

// The program's main window, shown, as a user has it before the first search.
class Window
{
public:
    explicit Window(const std::string &base = server().base_url()) : window_(new QWidget)
    {
        app_ = new Vardelle(
            window_.get(),
            Vardelle::Services{.base_url = base, .http = {.ca_file = server().ca_file()}});
        window_->show();
        if (!QTest::qWaitForWindowExposed(window_.get()))
            qFatal("the window was not exposed");
        ip_ = window_->findChild<QLineEdit *>("ip");
        search_ = window_->findChild<QPushButton *>("btnSearch");
        result_ = window_->findChild<QPlainTextEdit *>("result");
        msg_ = window_->findChild<QLabel *>("msg");
    }

    // Types the address as a user does, with key events, so the entry's edit signal fires, and
    // lets the window paint what was typed, as it does between a user's key strokes.
    void type(const char *address = "8.8.8.8")
    {
        QTest::keyClicks(ip_, QString::fromLatin1(address));
        QCoreApplication::processEvents();
    }

    // Presses Search and lets the window paint the answer. False when the table did not appear.
    bool press()
    {
        search_->click();
        QCoreApplication::processEvents();
        return msg_->text() == QStringLiteral("Request ok.") && result_->blockCount() > 1;
    }

    bool search(const char *address = "8.8.8.8")
    {
        type(address);
        return press();
    }

private:
    std::unique_ptr<QWidget> window_;
    Vardelle *app_ = nullptr;
    QLineEdit *ip_ = nullptr;
    QPushButton *search_ = nullptr;
    QPlainTextEdit *result_ = nullptr;
    QLabel *msg_ = nullptr;
};

// The first search of a new window: a new connection, a full TCP and TLS handshake. Its
// processor time is counted too.
void first_searches(benchmark::State &state, const std::string &base)
{
    const WorkDir dir;
    double cpu = 0;
    for (auto _ : state) {
        Window window(base);
        window.type();
        const double cpu_start = thread_cpu_seconds();
        const auto start = Clock::now();
        const bool shown = window.press();
        state.SetIterationTime(seconds_since(start));
        cpu += thread_cpu_seconds() - cpu_start;
        if (!shown) {
            state.SkipWithError("the first search did not show the table");
            break;
        }
    }
    state.counters["cpu_ms"] = benchmark::Counter(cpu * 1e3, benchmark::Counter::kAvgIterations);
}

void BM_SearchFirst(benchmark::State &state)
{
    first_searches(state, server().base_url());
}

void BM_SearchFirstDelayed(benchmark::State &state)
{
    first_searches(state, delayed().base_url());
}

// Every search after the first, on a connection kept open: no TCP or TLS handshake, which the
// server confirms (each request comes from the same client port).
void warm_searches(benchmark::State &state, const char *address,
                   const std::string &base = server().base_url())
{
    const WorkDir dir;
    Window window(base);
    if (!window.search(address)) {
        state.SkipWithError("the first search did not show the table");
        return;
    }
    const int port = server().last_client_port();
    long new_connections = 0;
    long searches = 0;
    const long requests_before = server().requests();
    for (auto _ : state) {
        window.type(address);
        const auto start = Clock::now();
        const bool shown = window.press();
        state.SetIterationTime(seconds_since(start));
        ++searches;
        if (!shown) {
            state.SkipWithError("a later search did not show the table");
            break;
        }
        if (server().last_client_port() != port)
            ++new_connections;
    }
    state.counters["new_connections"] = double(new_connections);
    // Exactly one GET for each search.
    state.counters["gets_per_search"] =
        double(server().requests() - requests_before) / double(std::max(searches, 1L));
    if (new_connections != 0)
        state.SkipWithError("a later search opened a new connection");
}

void BM_SearchWarm(benchmark::State &state)
{
    warm_searches(state, "8.8.8.8");
}

void BM_SearchSlow(benchmark::State &state)
{
    warm_searches(state, slow_address);
}

void BM_SearchLaterDelayed(benchmark::State &state)
{
    warm_searches(state, "8.8.8.8", delayed().base_url());
}

// The least a program can do for the same answer: one libcurl GET into a string.
bool bare_get(ReferenceGet &curl, std::string &body, const char *path = answer_path)
{
    return curl.get(server().base_url() + path, body);
}

void BM_CurlFirst(benchmark::State &state)
{
    std::string body;
    double cpu = 0;
    for (auto _ : state) {
        const double cpu_start = thread_cpu_seconds();
        const auto start = Clock::now();
        auto curl = std::make_unique<ReferenceGet>(server().ca_file());
        const bool ok = bare_get(*curl, body);
        state.SetIterationTime(seconds_since(start));
        cpu += thread_cpu_seconds() - cpu_start;
        curl.reset();
        if (!ok) {
            state.SkipWithError("the GET failed");
            break;
        }
    }
    state.counters["cpu_ms"] = benchmark::Counter(cpu * 1e3, benchmark::Counter::kAvgIterations);
}

void warm_gets(benchmark::State &state, const char *path)
{
    std::string body;
    ReferenceGet curl(server().ca_file());
    bool ok = bare_get(curl, body, path);
    long new_connections = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        ok = bare_get(curl, body, path) && ok;
        state.SetIterationTime(seconds_since(start));
        new_connections += curl.new_connections();
        if (!ok) {
            state.SkipWithError("a later GET failed");
            break;
        }
    }
    state.counters["new_connections"] = double(new_connections);
}

void BM_CurlWarm(benchmark::State &state)
{
    warm_gets(state, answer_path);
}

void BM_CurlSlow(benchmark::State &state)
{
    warm_gets(state, slow_path);
}

// The least a Qt program does for a later search: a bare window of the same widgets empties its
// message line and pane and paints them, makes one libcurl GET, sets the message in green, puts the
// same table in the fixed-width, unwrapped pane, empties the entry and paints again. Only the
// widget changes and the GET are timed; the table is made once, before.
void BM_BareWindowSlow(benchmark::State &state)
{
    const std::unique_ptr<QWidget> window(make_bare_window());
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get())) {
        state.SkipWithError("the bare window was not exposed");
        return;
    }
    auto *ip = window->findChild<QLineEdit *>("ip");
    auto *msg = window->findChild<QLabel *>("msg");
    auto *result = window->findChild<QPlainTextEdit *>("result");
    // The pane and message line as the program has them: fixed-width, not wrapped, in green.
    result->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    result->setLineWrapMode(QPlainTextEdit::NoWrap);
    QPalette green = msg->palette();
    green.setColor(QPalette::WindowText, QColor("green"));
    const QString table = QString::fromStdString(
        core::result_table(core::decode_answer(recorded_answer())).plain_text());
    std::string body;
    ReferenceGet curl(server().ca_file());
    bool ok = bare_get(curl, body, slow_path);
    for (auto _ : state) {
        QTest::keyClicks(ip, QString::fromLatin1(slow_address));
        QCoreApplication::processEvents();
        const auto start = Clock::now();
        msg->clear();
        result->clear();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        ok = bare_get(curl, body, slow_path) && ok;
        msg->setPalette(green);
        msg->setText(QStringLiteral("Request ok."));
        result->setPlainText(table);
        ip->clear();
        QCoreApplication::processEvents();
        state.SetIterationTime(seconds_since(start));
        if (!ok) {
            state.SkipWithError("a later GET failed");
            break;
        }
    }
}

// The program's own HTTPS client alone, without the window: what the client adds to a bare GET.
void BM_ClientFirst(benchmark::State &state)
{
    https::HttpOptions options;
    options.ca_file = server().ca_file();
    const std::string url = server().base_url() + answer_path;
    for (auto _ : state) {
        const auto start = Clock::now();
        https::HttpClient client;
        const bool ok = client.get(url, options).status == 200;
        state.SetIterationTime(seconds_since(start));
        if (!ok) {
            state.SkipWithError("the GET failed");
            break;
        }
    }
}

void BM_ClientWarm(benchmark::State &state)
{
    https::HttpOptions options;
    options.ca_file = server().ca_file();
    const std::string url = server().base_url() + answer_path;
    https::HttpClient client;
    bool ok = client.get(url, options).status == 200;
    const int port = server().last_client_port();
    for (auto _ : state) {
        const auto start = Clock::now();
        ok = client.get(url, options).status == 200 && ok;
        state.SetIterationTime(seconds_since(start));
        if (!ok || server().last_client_port() != port) {
            state.SkipWithError("a later GET failed or opened a new connection");
            break;
        }
    }
}

} // namespace

BENCHMARK(BM_SearchFirst)->UseManualTime()->MinTime(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CurlFirst)->UseManualTime()->MinTime(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchWarm)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CurlWarm)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClientFirst)->UseManualTime()->MinTime(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClientWarm)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchSlow)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurlSlow)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareWindowSlow)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchFirstDelayed)->UseManualTime()->MinTime(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchLaterDelayed)->UseManualTime()->MinTime(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ReferenceGet::global_init();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
