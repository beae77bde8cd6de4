// The cost of one spreadsheet-log write after many logged rows of 10 cells.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/model/xlsxlog.h"

namespace {

using kestrix::XlsxCell;
using kestrix::XlsxRow;

// One text cell and nine numbers that vary with row and column, so the rows differ: row 10 with c
// = 2 gives 1 + 2469 = 2470.
XlsxRow sample_row(int i) {
    XlsxRow row{XlsxCell::text("2024-05-01 14:03:07.250")};
    for (int c = 0; c < 9; ++c) row.push_back(XlsxCell::number(i * 0.1 + c * 1234.5));
    return row;
}

void BM_XlsxWriteAfterRows(benchmark::State& state) {
    char dir_template[] = "/tmp/kestrix-xlsx-bench-XXXXXX";
    // mkdtemp fills in the X's in place and returns the same array, so dir_template must be
    // writable and outlive dir.
    const char* dir = mkdtemp(dir_template);
    if (!dir) {
        state.SkipWithError("mkdtemp failed");
        return;
    }
    {
        // The inner block destroys the log before remove_all deletes the directory that holds its
        // file.
        kestrix::XlsxLog log(std::string(dir) + "/log.xlsx", {{XlsxCell::text("header")}});
        const int rows = static_cast<int>(state.range(0));
        for (int i = 0; i < rows; ++i) log.append_row(sample_row(i));
        int i = rows;
        for (auto _ : state) {
            log.append_row(sample_row(i++));  // the rows since the last write: one
            auto r = kestrix::write_xlsx_log(log);
            if (!r.ok()) state.SkipWithError(r.error().c_str());
        }
        // Rounded down to whole KiB; the file includes rows appended by the timed loop.
        state.SetLabel(std::to_string(std::filesystem::file_size(log.path()) / 1024) + " KiB");
    }
    std::filesystem::remove_all(dir);
}

BENCHMARK(BM_XlsxWriteAfterRows)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
