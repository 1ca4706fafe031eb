// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

#include "bare_window.h"
#include "bench_main.h"
#include "support/work_dir.h"
#include "vardelle.h"

#include <QTest>
#include <QWidget>

#include <chrono>
#include <functional>

namespace {

using Clock = std::chrono::steady_clock;

// Times building a window until it is first exposed; tearing it down is not counted.
void time_until_exposed(benchmark::State &state, const std::function<QWidget *()> &make)
{
    for (auto _ : state) {
        const auto start = Clock::now();
        QWidget *window = make();
        window->show();
        const bool exposed = QTest::qWaitForWindowExposed(window);
        const auto end = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        delete window;
        if (!exposed) {
            state.SkipWithError("the window was not exposed");
            break;
        }
    }
}

void BM_StartupOurs(benchmark::State &state)
{
    const WorkDir dir;
    time_until_exposed(state, [] {
        auto *window = new QWidget;
        new Vardelle(window);
        return window;
    });
}

void BM_StartupBare(benchmark::State &state)
{
    time_until_exposed(state, [] { return make_bare_window(); });
}

// One untimed round of each first, so neither pays the process's one-time costs (fonts, style).
void BM_Warmup(benchmark::State &state)
{
    const WorkDir dir;
    for (auto _ : state) {
        auto *window = new QWidget;
        new Vardelle(window);
        window->show();
        QWidget *bare = make_bare_window();
        bare->show();
        benchmark::DoNotOptimize(QTest::qWaitForWindowExposed(window));
        benchmark::DoNotOptimize(QTest::qWaitForWindowExposed(bare));
        delete window;
        delete bare;
    }
}

} // namespace

BENCHMARK(BM_Warmup)->Iterations(1);
BENCHMARK(BM_StartupOurs)->UseManualTime()->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_StartupBare)->UseManualTime()->Unit(benchmark::kMicrosecond)->Repetitions(5);

VARDELLE_BENCH_MAIN()
