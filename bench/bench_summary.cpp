// SPDX-FileCopyrightText: The Vardelle developers
//
// SPDX-License-Identifier: MIT

// Reads the benchmark programs' JSON reports and the whole-process start-up runs, and prints one
// table: figure, ours, reference, ratio, goal, met. It judges nothing by its exit status: a missing
// figure is shown as "n/a", and the program fails only when it cannot read its arguments.
//
// usage: bench_summary DIR   (DIR holds startup.json, lookup.json, growth.json and xvfb.txt)

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Json = nlohmann::json;

// Times in seconds, by run name ("BM_Table/1000"); the median where there were repetitions.
using Times = std::map<std::string, double>;
using Counters = std::map<std::string, std::map<std::string, double>>;

// Maps a report's time_unit to seconds, so a real_time of 250 in "us" becomes 2.5e-4 s; any other
// unit string, including "s", counts as seconds.
double unit_seconds(const std::string &unit)
{
    if (unit == "ns")
        return 1e-9;
    if (unit == "us")
        return 1e-6;
    if (unit == "ms")
        return 1e-3;
    return 1;
}

// The part of a run name before the suffixes that say how it was run ("/repeats:5", "/real_time").
std::string base_name(std::string name)
{
    // Each suffix found cuts the name from there to its end, so the earliest one wins:
    // "BM_Table/1000/repeats:5/manual_time" becomes "BM_Table/1000". The argument part stays,
    // which growth() and the "/100000" lookups depend on.
    for (const char *suffix :
         {"/min_time:", "/repeats:", "/manual_time", "/real_time", "/iterations:"})
        if (const auto at = name.find(suffix); at != std::string::npos)
            name.erase(at);
    return name;
}

// Fills times and counters from one report, keyed by base name; a missing file returns with the
// maps untouched, so its figures print as "n/a".
void read_report(const std::string &path, Times &times, Counters &counters)
{
    std::ifstream file(path);
    if (!file)
        return;
    std::ostringstream bytes;
    bytes << file.rdbuf();
    // Google Benchmark writes a statistic it cannot compute (the spread of a counter that is
    // always 0) as "nan", which JSON does not allow.
    const std::string text = std::regex_replace(
        bytes.str(), std::regex(R"(:\s*-?(nan|inf)\b)", std::regex::icase), ": null");
    // A report that will not parse is reported on stderr and skipped; runs already read from other
    // reports stay.
    Json report;
    try {
        report = Json::parse(text);
    } catch (const Json::exception &) {
        std::fprintf(stderr, "bench_summary: %s is not a benchmark report\n", path.c_str());
        return;
    }
    // Per name, whether a median row has been kept. Once it has, later iteration rows of that name
    // are ignored. Without repetitions, the last iteration row stands. Other aggregates (mean,
    // stddev) are always skipped.
    std::map<std::string, bool> has_median;
    for (const auto &run : report.value("benchmarks", Json::array())) {
        // An errored run leaves no entry, so its rows show "n/a" rather than a misleading time.
        if (run.value("error_occurred", false))
            continue;
        // run_name is used when present so that iteration rows and their aggregates fall under one
        // key; name is the fallback.
        const std::string name = base_name(run.value("run_name", run.value("name", "")));
        const bool median = run.value("aggregate_name", "") == "median";
        const bool iteration = run.value("run_type", "") == "iteration";
        if (!median && !(iteration && !has_median[name]))
            continue;
        if (median)
            has_median[name] = true;
        // Trace: real_time 1234.5 with time_unit "us" stores 0.0012345 s. A median row overwrites
        // what the iterations stored, and the counters below are overwritten the same way.
        times[name] = run.value("real_time", 0.0) * unit_seconds(run.value("time_unit", "ns"));
        // Google Benchmark writes user counters as members of the run beside its own.
        for (const char *counter :
             {"new_connections", "gets_per_search", "peak_mib_above_idle", "cpu_ms"})
            if (run.contains(counter) && run[counter].is_number())
                counters[name][counter] = run[counter].get<double>();
    }
}

// One list per probe field, holding one value for each probe line that carried that field.
struct Process
{
    std::vector<double> map_ms, cpu_ms, hwm_kib, paint_ms, paint_cpu_ms, paint_hwm_kib,
        idle_hwm_kib;
};

// Takes a copy to sort it. {3,1,2} gives 2; {4,1,3,2} sorts to 1,2,3,4 and gives (2+3)/2 = 2.5; an
// empty list gives NaN, which format() prints as "n/a".
double median(std::vector<double> values)
{
    if (values.empty())
        return NAN;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Lines "LABEL map_ms=… hwm_kib=… cpu_ms=…", one a run.
std::map<std::string, Process> read_processes(const std::string &path)
{
    // Keyed by each line's first word; a missing file reads no lines and yields an empty map.
    std::map<std::string, Process> runs;
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        std::string label, field;
        fields >> label;
        // operator[] creates the label even when no field parses, so runs.count(label) is nonzero
        // for any label that appeared; a blank line creates the label "".
        Process &process = runs[label];
        while (fields >> field) {
            const auto equals = field.find('=');
            if (equals == std::string::npos)
                continue;
            const std::string key = field.substr(0, equals);
            // atof gives 0 for text that is not a number, and 0 passes the non-negative check
            // below.
            const double value = std::atof(field.c_str() + equals + 1);
            // Maps a key to the Process member that collects it; keys outside this table are
            // ignored.
            const std::map<std::string, std::vector<double> Process::*> fields = {
                {"map_ms", &Process::map_ms},
                {"cpu_ms", &Process::cpu_ms},
                {"hwm_kib", &Process::hwm_kib},
                {"paint_ms", &Process::paint_ms},
                {"paint_cpu_ms", &Process::paint_cpu_ms},
                {"paint_hwm_kib", &Process::paint_hwm_kib},
                {"idle_hwm_kib", &Process::idle_hwm_kib}};
            // A negative figure is one the probe could not take.
            if (const auto found = fields.find(key); found != fields.end() && value >= 0)
                (process.*(found->second)).push_back(value);
        }
    }
    return runs;
}

// Every missing figure arrives as NaN and is rendered here as "n/a". The pattern must take exactly
// one double, and output longer than 63 characters is cut off.
std::string format(const char *pattern, double value)
{
    if (std::isnan(value))
        return "n/a";
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

// Picks the largest unit in which the figure is at least 1: 0.00042 s falls between 1e-6 and 1e-3
// and prints as "420.0 µs".
std::string duration(double seconds)
{
    if (std::isnan(seconds))
        return "n/a";
    if (seconds >= 1)
        return format("%.2f s", seconds);
    if (seconds >= 1e-3)
        return format("%.2f ms", seconds * 1e3);
    if (seconds >= 1e-6)
        return format("%.1f µs", seconds * 1e6);
    return format("%.1f ns", seconds * 1e9);
}

// A run absent from every report yields nullopt, which the Table methods turn into NaN.
std::optional<double> find(const Times &times, const std::string &name)
{
    const auto found = times.find(name);
    if (found == times.end())
        return std::nullopt;
    return found->second;
}

// All six columns as already formatted text; print() writes them verbatim.
struct Row
{
    std::string figure, ours, reference, ratio, goal, met;
};

// Rows are kept in the order they are added, and print() writes them all at once as a Markdown
// table.
class Table
{
public:
    // A figure compared with a reference: the ratio is ours / reference, met when ≤ limit.
    void ratio(const std::string &figure, std::optional<double> ours,
               std::optional<double> reference, double limit, std::string (*show)(double))
    {
        // Missing figures become NaN. Their ratio is then NaN and prints as "n/a". A reference of
        // exactly 0 gives an infinite ratio, which the verdict marks "no".
        const double a = ours.value_or(NAN);
        const double b = reference.value_or(NAN);
        const double r = a / b;
        // A NaN limit means no goal: the goal column shows "—" and verdict() returns "—".
        rows_.push_back({figure, show(a), show(b), format("%.2f", r),
                         std::isnan(limit) ? "—" : format("≤ %.2f", limit), verdict(r, limit)});
    }

    // A figure against an absolute bound: met when ours < limit.
    void bound(const std::string &figure, std::optional<double> ours, double limit,
               const std::string &limit_text)
    {
        // The figure is formatted with duration(), so ours must be in seconds; limit_text is shown
        // as given.
        const double a = ours.value_or(NAN);
        rows_.push_back({figure, duration(a), "—", "—", "< " + limit_text,
                         std::isnan(a) ? "n/a"
                         : a < limit   ? "yes"
                                       : "no"});
    }

    // A figure against an absolute bound, shown by show: met when ours < limit.
    void bound(const std::string &figure, std::optional<double> ours, double limit,
               std::string (*show)(double))
    {
        // show formats both the figure and the limit, so mib with a limit of 100 prints the goal
        // "< 100.0 MiB".
        const double a = ours.value_or(NAN);
        rows_.push_back({figure, show(a), "—", "—", "< " + show(limit),
                         std::isnan(a) ? "n/a"
                         : a < limit   ? "yes"
                                       : "no"});
    }

    // For figures that are not single numbers: the caller supplies every column ready formatted,
    // and the ratio is always "—".
    void text(const std::string &figure, const std::string &ours, const std::string &reference,
              const std::string &goal, const std::string &met)
    {
        rows_.push_back({figure, ours, reference, "—", goal, met});
    }

    // Markdown pipe table; the "---:" separators right-align the three numeric columns.
    void print() const
    {
        std::printf("| figure | ours | reference | ratio | goal | met |\n");
        std::printf("|---|---:|---:|---:|---|---|\n");
        for (const Row &row : rows_)
            std::printf("| %s | %s | %s | %s | %s | %s |\n", row.figure.c_str(), row.ours.c_str(),
                        row.reference.c_str(), row.ratio.c_str(), row.goal.c_str(),
                        row.met.c_str());
    }

private:
    // A missing goal takes precedence over a missing figure; a ratio equal to the limit counts as
    // met.
    static std::string verdict(double ratio, double limit)
    {
        if (std::isnan(limit))
            return "—";
        if (std::isnan(ratio))
            return "n/a";
        return ratio <= limit ? "yes" : "no";
    }

    std::vector<Row> rows_;
};

// Takes a value already in milliseconds.
std::string milliseconds(double ms)
{
    return format("%.1f ms", ms);
}

// Takes KiB, as VmHWM is reported: 51200 KiB prints "50.0 MiB".
std::string mebibytes(double kib)
{
    return format("%.1f MiB", kib / 1024);
}

// Takes a value already in MiB, as the peak_mib_above_idle counter is.
std::string mib(double value)
{
    return format("%.1f MiB", value);
}

// counters[run] inserts an empty map for an unknown run, so a missing run and a missing counter
// both give nullopt.
std::optional<double> counter(Counters &counters, const std::string &run, const std::string &name)
{
    const auto &found = counters[run];
    const auto at = found.find(name);
    if (at == found.end())
        return std::nullopt;
    return at->second;
}

// Median of one field under one label; an absent label or an empty list gives nullopt, shown as
// "n/a".
std::optional<double> median_of(const std::map<std::string, Process> &runs,
                                const std::string &label, std::vector<double> Process::*field)
{
    const auto found = runs.find(label);
    if (found == runs.end() || (found->second.*field).empty())
        return std::nullopt;
    return median(found->second.*field);
}

// Groups the digits in threes from the right: for 100000, a comma goes before index 3, where 6 − 3
// is a multiple of 3, giving "100,000".
std::string members(long count)
{
    const std::string digits = std::to_string(count);
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped += ',';
        grouped += digits[i];
    }
    return grouped;
}

// Per-member time at each size, with the size 1,000 as the reference: flat within ×1.5 up to
// 100,000 members is linear enough.
void growth(Table &table, const Times &times, const std::string &run, const std::string &what)
{
    // Total seconds of the run at that size divided by the member count; a size missing from the
    // report gives nullopt.
    const auto per_member = [&](long count) -> std::optional<double> {
        const auto total = find(times, run + "/" + std::to_string(count));
        if (!total)
            return std::nullopt;
        return *total / double(count);
    };
    // The per-member time at 1,000 members, so the 1,000 row always has a ratio of 1.00 when it
    // exists.
    const auto baseline = per_member(1000);
    for (long count : {10L, 100L, 1000L, 10000L, 100000L}) {
        // Sizes up to 1,000 get no goal. Trace: 2 ms at 1,000 is 2 µs per member; 0.25 s at
        // 100,000 is 2.5 µs; the ratio is 1.25, within 1.5, so it is met.
        const double limit = count > 1000 ? 1.5 : NAN;
        table.ratio(what + ", per member, " + members(count) + " members", per_member(count),
                    baseline, limit, duration);
    }
}

} // namespace

// Exits with 2 only on a wrong argument count; every missing input still produces a table.
int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    Times times;
    Counters counters;
    // Each report adds to the same maps; a name found in two reports keeps the value from the
    // later one.
    for (const char *name : {"startup.json", "lookup.json", "growth.json"})
        read_report(dir + "/" + name, times, counters);
    // Labels looked up below are "ours", "reference" and, optionally, "reference+libcurl".
    const auto runs = read_processes(dir + "/xvfb.txt");

    Table table;
    table.ratio("Start-up in process: window built until exposed (offscreen)",
                find(times, "BM_StartupOurs"), find(times, "BM_StartupBare"), 1.50, duration);
    // The count in the row titles is the number of map_ms values under "ours", or 0 when that
    // label never appeared.
    const std::size_t processes = runs.count("ours") ? runs.at("ours").map_ms.size() : 0;
    const std::string whole = "Whole process (Xvfb, median of " + std::to_string(processes) + "): ";
    // Compares the median of one field under label with the median of the same field under
    // "reference".
    const auto process_row = [&](const std::string &figure, const std::string &label,
                                 std::vector<double> Process::*field, double limit,
                                 std::string (*show)(double)) {
        table.ratio(whole + figure, median_of(runs, label, field),
                    median_of(runs, "reference", field), limit, show);
    };
    process_row("exec until the window is mapped", "ours", &Process::map_ms, 1.10, milliseconds);
    process_row("peak memory (VmHWM) when mapped", "ours", &Process::hwm_kib, 1.10, mebibytes);
    // NaN limits show the figure for information only, with no goal and "—" as the verdict.
    process_row("processor time until mapped", "ours", &Process::cpu_ms, NAN, milliseconds);
    process_row("exec until the first frame is on screen", "ours", &Process::paint_ms, 1.10,
                milliseconds);
    process_row("peak memory at the first frame", "ours", &Process::paint_hwm_kib, NAN, mebibytes);
    process_row("peak memory 2 s after the map, the window idle", "ours", &Process::idle_hwm_kib,
                1.10, mebibytes);
    // These rows appear only when the probe file had that label; each is compared with the plain
    // reference.
    if (runs.count("reference+libcurl")) {
        process_row("reference with libcurl loaded: exec until mapped", "reference+libcurl",
                    &Process::map_ms, NAN, milliseconds);
        process_row("reference with libcurl loaded: peak memory when mapped", "reference+libcurl",
                    &Process::hwm_kib, NAN, mebibytes);
    }

    table.ratio("Lookup, first search (TCP + TLS handshake): typed, then Search until the table "
                "is shown",
                find(times, "BM_SearchFirst"), find(times, "BM_CurlFirst"), 1.10, duration);
    table.ratio("Lookup, later search (kept connection)", find(times, "BM_SearchWarm"),
                find(times, "BM_CurlWarm"), 1.05, duration);
    // Uses the cpu_ms counter of each run rather than its time, so the ratio compares processor
    // time.
    table.ratio("Lookup, first search: processor time of the window's thread",
                counter(counters, "BM_SearchFirst", "cpu_ms"),
                counter(counters, "BM_CurlFirst", "cpu_ms"), NAN, milliseconds);
    table.ratio("Lookup over a link of 20 ms each way (delaying proxy): first search, against a "
                "later one",
                find(times, "BM_SearchFirstDelayed"), find(times, "BM_SearchLaterDelayed"), NAN,
                duration);
    table.ratio("HTTPS client alone, first GET", find(times, "BM_ClientFirst"),
                find(times, "BM_CurlFirst"), NAN, duration);
    table.ratio("HTTPS client alone, later GET", find(times, "BM_ClientWarm"),
                find(times, "BM_CurlWarm"), NAN, duration);
    table.ratio("Lookup, later search, service answering in 20 ms", find(times, "BM_SearchSlow"),
                find(times, "BM_CurlSlow"), 1.05, duration);
    table.ratio("Lookup, later search at 20 ms, by a bare window making the same changes",
                find(times, "BM_BareWindowSlow"), find(times, "BM_CurlSlow"), NAN, duration);
    table.ratio("Lookup, later search at 20 ms, against that bare window",
                find(times, "BM_SearchSlow"), find(times, "BM_BareWindowSlow"), NAN, duration);
    {
        // Ours and the reference are looked up separately; the verdict depends only on ours and is
        // met only at exactly 0.
        const auto ours = counters["BM_SearchWarm"].find("new_connections");
        const auto bare = counters["BM_CurlWarm"].find("new_connections");
        const bool known = ours != counters["BM_SearchWarm"].end();
        table.text("Lookup, later search: new connections opened",
                   known ? format("%.0f", ours->second) : "n/a",
                   bare != counters["BM_CurlWarm"].end() ? format("%.0f", bare->second) : "n/a",
                   "0", known ? (ours->second == 0 ? "yes" : "no") : "n/a");
    }

    {
        // Printed with two decimals so that an average such as 1.50 shows; met only at exactly 1.
        auto &warm = counters["BM_SearchWarm"];
        const auto found = warm.find("gets_per_search");
        const bool known = found != warm.end();
        table.text("Lookup, later search: GET requests the server received per search",
                   known ? format("%.2f", found->second) : "n/a", "—", "1",
                   known ? (found->second == 1 ? "yes" : "no") : "n/a");
    }

    // Each call adds five rows, one per size, for the runs named "<run>/<count>".
    growth(table, times, "BM_Table", "Table text (core::result_table)");
    growth(table, times, "BM_Search", "Lookup with a large answer (search_ip)");
    growth(table, times, "BM_Pdf", "PDF export");
    // An absolute bound in seconds, read from the same run as the largest growth row.
    table.bound("100,000 members tabled (core::result_table)", find(times, "BM_Table/100000"), 0.3,
                "0.3 s");
    table.bound("100,000 members looked up and shown (search_ip)", find(times, "BM_Search/100000"),
                0.3, "0.3 s");
    table.bound("10,000 PDF lines written", find(times, "BM_Pdf/10000"), 1.0, "1 s");
    // A key far wider than the rest does not widen the column for every row.
    for (const auto &[args, what] :
         {std::pair{"20000/0", "one key of 20,000 characters, answer just under 1 MiB"},
          std::pair{"5000/40000", "one key of 5,000 characters among 40,000 members"}}) {
        // The same "/width/count" suffix selects both the BM_TableWideKey and BM_SearchWideKey
        // runs.
        const std::string name = std::string("/") + args;
        // No goal for the table text alone; a missing run still prints "n/a" through duration().
        table.text(std::string("Table text (core::result_table), ") + what,
                   duration(find(times, "BM_TableWideKey" + name).value_or(NAN)), "—", "—", "—");
        table.bound(std::string("Lookup shown (search_ip), ") + what,
                    find(times, "BM_SearchWideKey" + name), 2.0, "2 s");
        // The counter is already in MiB, so the limit of 100 prints "< 100.0 MiB".
        table.bound(std::string("Lookup shown (search_ip), ") + what + ": peak memory above idle",
                    counter(counters, "BM_SearchWideKey" + name, "peak_mib_above_idle"), 100, mib);
    }
    for (const auto &[args, what] :
         {std::pair{"0", "one value of just under 1 MiB"}, std::pair{"40000", "40,000 members"}}) {
        // The argument selects the shape of the answer written to the PDF, as described in what.
        const std::string name = std::string("BM_PdfLarge/") + args;
        table.bound(std::string("PDF written, ") + what, find(times, name), 2.0, "2 s");
        table.bound(std::string("PDF written, ") + what + ": peak memory above the shown answer",
                    counter(counters, name, "peak_mib_above_idle"), 100, mib);
    }
    for (const auto &[args, what] :
         {std::pair{"0", "49,000 keys sharing one hash"},
          std::pair{"1", "1,000 keys of 1,000 bytes alike but for their ends"}}) {
        // Both decode cases share one 0.3 s bound.
        table.bound(std::string("Answer just under 1 MiB decoded, ") + what,
                    find(times, std::string("BM_DecodeKeys/") + args), 0.3, "0.3 s");
    }
    // Printed only once every row is in, in the order added above.
    table.print();
    return 0;
}
