#include "bench_main.h"
#include "bench_server.h"
#include "support/work_dir.h"
#include "vardelle.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <memory>
#include <string>

namespace {

// An answer with this many members, each '"abc":"x"': short, so that 100,000 of them stay under
// the 1 MiB that a lookup accepts, and per-member costs are not hidden behind long texts.
std::string answer_of(long members)
{
    static constexpr char digits[] =
        "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string body = "{";
    for (long i = 0; i < members; ++i) {
        if (i > 0)
            body += ',';
        body += '"';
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

void BM_Table(benchmark::State &state)
{
    const core::Json answer = core::decode_answer(answer_of(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(core::result_table(answer));
}

// The program's main window, shown, looking up at the local server, which answers with members.
struct Lookup
{
    explicit Lookup(long members) : window(new QWidget)
    {
        server.answer("/8.8.8.8/json", answer_of(members));
        Vardelle::Services services;
        services.base_url = server.base_url();
        services.ca_file = server.ca_file();
        services.ask_pdf_path = [this] { return out.filePath("answer.pdf"); };
        app = new Vardelle(window.get(), services);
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

} // namespace

BENCHMARK(BM_Table)->RangeMultiplier(10)->Range(10, 100'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Search)
    ->RangeMultiplier(10)
    ->Range(10, 100'000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pdf)
    ->RangeMultiplier(10)
    ->Range(10, 100'000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

VARDELLE_BENCH_MAIN()
