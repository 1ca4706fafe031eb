// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "bench_main.h"
#include "bench_server.h"
#include "core/answer.h"
#include "core/result_table.h"
#include "support/work_dir.h"
#include "vardelle.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <malloc.h>
#include <memory>
#include <random>
#include <string>

namespace {

// An answer with this many members, each '"abc":"x"': short, so that 100,000 of them stay under
// the 1 MiB that a lookup accepts, and per-member costs are not hidden behind long texts. Each key
// starts with prefix, if any.
std::string answer_of(long members, const std::string &prefix = {})
{
    static constexpr char digits[] =
        "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string body = "{";
    for (long i = 0; i < members; ++i) {
        if (i > 0)
            body += ',';
        body += '"';
        body += prefix;
        body += digits[i / (62 * 62) % 62];
        body += digits[i / 62 % 62];
        body += digits[i % 62];
        body += "\":\"";
        body += digits[i % 10];
        body += '"';
    }
    body += '}';
    return body;
}

// The largest body a lookup accepts.
constexpr long answer_cap = 1 << 20;

// An answer whose first member has a key of key_chars characters, followed by short members as
// above; members 0 fills the answer to just under the cap.
std::string wide_key_answer(long key_chars, long members)
{
    if (members == 0)
        members = (answer_cap - key_chars - 16) / 10;
    std::string body = answer_of(members);
    body.insert(1, '"' + std::string(std::size_t(key_chars), 'k') + "\":\"wide\",");
    if (long(body.size()) >= answer_cap)
        qFatal("the answer is %zu bytes, over the cap", body.size());
    return body;
}

// A figure of /proc/self/status in KiB ("VmRSS", "VmHWM"), or -1.
double status_kib(const std::string &name)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(name + ":", 0) == 0)
            return std::atof(line.c_str() + name.size() + 1);
    return -1;
}

// Starts a new peak: the process's high-water mark falls back to what it uses now.
bool reset_peak()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return bool(clear);
}

void BM_Table(benchmark::State &state)
{
    const core::Json answer = core::decode_answer(answer_of(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(core::result_table(answer));
}

// The program's main window, shown, looking up at the local server, which answers with members.
struct Lookup
{
    explicit Lookup(long members) : Lookup(answer_of(members)) {}
    explicit Lookup(const std::string &answer) : window(new QWidget)
    {
        server.answer("/8.8.8.8/json", answer);
        const auto pdf_path = [this] { return out.filePath("answer.pdf"); };
        app = new Vardelle(window.get(), Vardelle::Services{.base_url = server.base_url(),
                                                            .http = {.ca_file = server.ca_file()},
                                                            .ask_pdf_path = pdf_path});
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            qFatal("the window was not exposed");
    }

    bool search()
    {
        QTest::keyClicks(window->findChild<QLineEdit *>("ip"), QStringLiteral("8.8.8.8"));
        window->findChild<QPushButton *>("btnSearch")->click();
        QCoreApplication::processEvents();
        return message() == QStringLiteral("Request ok.");
    }

    QString message() const { return window->findChild<QLabel *>("msg")->text(); }

    BenchServer server;
    WorkDir dir;
    QTemporaryDir out;
    std::unique_ptr<QWidget> window;
    Vardelle *app = nullptr;
};

void BM_Search(benchmark::State &state)
{
    Lookup lookup(state.range(0));
    for (auto _ : state) {
        if (!lookup.search()) {
            state.SkipWithError(qPrintable(lookup.message()));
            break;
        }
    }
}

// Keys in another script than the pane's font: each is measured to place the value column.
void BM_SearchScriptKeys(benchmark::State &state)
{
    Lookup lookup(answer_of(state.range(0), "\xeb\x8f\x84")); // U+B3C4, Hangul
    for (auto _ : state) {
        if (!lookup.search()) {
            state.SkipWithError(qPrintable(lookup.message()));
            break;
        }
    }
}

void BM_TableWideKey(benchmark::State &state)
{
    const core::Json answer = core::decode_answer(wide_key_answer(state.range(0), state.range(1)));
    for (auto _ : state)
        benchmark::DoNotOptimize(core::result_table(answer));
}

// One very wide key: the time to show the answer in the window, and the peak memory that takes
// above the process's use with the window shown and idle.
void BM_SearchWideKey(benchmark::State &state)
{
    Lookup lookup(wide_key_answer(state.range(0), state.range(1)));
    QCoreApplication::processEvents();
    // Idle means what is in use: memory that earlier runs freed goes back to the system first.
    ::malloc_trim(0);
    const double idle_kib = status_kib("VmRSS");
    const bool peak_known = reset_peak() && idle_kib >= 0;
    for (auto _ : state) {
        if (!lookup.search()) {
            state.SkipWithError(qPrintable(lookup.message()));
            break;
        }
    }
    if (peak_known)
        state.counters["peak_mib_above_idle"] = (status_kib("VmHWM") - idle_kib) / 1024;
}

void BM_Pdf(benchmark::State &state)
{
    Lookup lookup(state.range(0));
    if (!lookup.search()) {
        state.SkipWithError(qPrintable(lookup.message()));
        return;
    }
    for (auto _ : state) {
        lookup.app->pdf();
        if (lookup.message() != QStringLiteral("PDF created.")) {
            state.SkipWithError(qPrintable(lookup.message()));
            break;
        }
    }
}

// An answer of one member whose value, one word of letters, fills it to just under the cap.
std::string wide_value_answer()
{
    std::string value(std::size_t(answer_cap - 16), 'v');
    for (std::size_t i = 0; i < value.size(); ++i)
        value[i] = char('a' + i * 7 % 26);
    return R"({"v":")" + value + R"("})";
}

// The largest answers for the PDF: one value of just under 1 MiB, and 40,000 members; the time to
// write the file, and the peak memory that takes above the window with the answer shown.
void BM_PdfLarge(benchmark::State &state)
{
    Lookup lookup(state.range(0) == 0 ? wide_value_answer() : answer_of(state.range(0)));
    if (!lookup.search()) {
        state.SkipWithError(qPrintable(lookup.message()));
        return;
    }
    QCoreApplication::processEvents();
    ::malloc_trim(0);
    const double idle_kib = status_kib("VmRSS");
    const bool peak_known = reset_peak() && idle_kib >= 0;
    for (auto _ : state) {
        lookup.app->pdf();
        if (lookup.message() != QStringLiteral("PDF created.")) {
            state.SkipWithError(qPrintable(lookup.message()));
            break;
        }
    }
    if (peak_known)
        state.counters["peak_mib_above_idle"] = (status_kib("VmHWM") - idle_kib) / 1024;
}

// One step of the standard library's string hash (64-bit MurmurHash2, as libstdc++ has it), and
// its inverse: what lets a server build keys that all share one hash value.
constexpr std::uint64_t murmur_mul = 0xc6a4a7935bd1e995ULL;
std::uint64_t unshift(std::uint64_t v)
{
    return v ^ (v >> 47);
}
std::uint64_t mixed(std::uint64_t block)
{
    return unshift(block * murmur_mul) * murmur_mul;
}
std::uint64_t inverse(std::uint64_t a)
{
    std::uint64_t x = a;
    for (int i = 0; i < 6; ++i)
        x *= 2 - a * x;
    return x;
}

// Accepted answers just under the cap, with keys built to cost the most to find: 0, 49,000 keys
// of 16 printable bytes sharing one std::hash value (the second 8 bytes of each solved from the
// first); 1, 1,000 keys of 1,000 bytes that differ only in their last ones.
std::string keyed_answer(long shape)
{
    std::string body = "{";
    const auto add = [&body](const std::string &key) {
        body += body.size() > 1 ? ",\"" : "\"";
        body += key + "\":0";
    };
    if (shape == 1) {
        for (int i = 0; i < 1000; ++i)
            add(std::string(996, 'k') + std::to_string(1000 + i));
        return body + '}';
    }
    const auto printable = [](char c) { return c >= 0x20 && c <= 0x7e && c != '"' && c != '\\'; };
    const std::uint64_t start = 0xc70f6907ULL ^ (16 * murmur_mul);
    const std::uint64_t end = 0x1234567890abcdefULL; // the state after both blocks, for every key
    const std::uint64_t unmul = inverse(murmur_mul);
    std::mt19937_64 random(1);
    std::size_t hash = 0;
    for (long made = 0; made < 49'000;) {
        char first[8];
        for (char &c : first)
            c = char(0x23 + random() % 57); // '#' to '[': printable, no quote or backslash
        std::uint64_t a;
        std::memcpy(&a, first, 8);
        const std::uint64_t second =
            unshift(((((start ^ mixed(a)) * murmur_mul) ^ (end * unmul)) * unmul)) * unmul;
        char rest[8];
        std::memcpy(rest, &second, 8);
        if (!std::all_of(std::begin(rest), std::end(rest), printable))
            continue;
        const std::string key = std::string(first, 8) + std::string(rest, 8);
        if (hash == 0)
            hash = std::hash<std::string>{}(key);
        if (std::hash<std::string>{}(key) != hash)
            qFatal("the keys do not share one hash: another standard library's hash?");
        add(key);
        ++made;
    }
    return body + '}';
}

void BM_DecodeKeys(benchmark::State &state)
{
    const std::string body = keyed_answer(state.range(0));
    if (long(body.size()) >= answer_cap)
        qFatal("the answer is %zu bytes, over the cap", body.size());
    for (auto _ : state)
        benchmark::DoNotOptimize(core::decode_answer(body));
}

} // namespace

BENCHMARK(BM_Table)->RangeMultiplier(10)->Range(10, 100'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Search)
    ->RangeMultiplier(10)
    ->Range(10, 100'000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchScriptKeys)->Arg(40'000)->UseRealTime()->Unit(benchmark::kMillisecond);
// A key of 20,000 characters in an answer just under the cap; one of 5,000 among 40,000 members.
BENCHMARK(BM_TableWideKey)->Args({20'000, 0})->Args({5'000, 40'000})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchWideKey)
    ->Args({20'000, 0})
    ->Args({5'000, 40'000})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pdf)
    ->RangeMultiplier(10)
    ->Range(10, 100'000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// 0: one value of just under 1 MiB.
BENCHMARK(BM_PdfLarge)->Arg(0)->Arg(40'000)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeKeys)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

VARDELLE_BENCH_MAIN()
