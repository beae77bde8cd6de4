// JSON costs on the control interface's hot path and of a settings save.
#include <benchmark/benchmark.h>

#include "core/base/json.h"
#include "core/control/control_session.h"
#include "core/settings/settings.h"

using namespace kestrix;

namespace {

Json poll_reply() {
    JsonArray values;
    for (int k = 0; k < 125; ++k) values.emplace_back(k * 257);
    Json result;
    result.set("values", Json(std::move(values)));
    result.set("status", "ok");
    result.set("doc", 3);
    Json reply;
    reply.set("ok", true);
    reply.set("id", 42);
    reply.set("result", std::move(result));
    return reply;
}

void BM_ParseRequest(benchmark::State& state) {
    const std::string line =
        R"({"id":17,"cmd":"doc.set","args":{"doc":3,"index":12,"value":"-1.25e3","type":"float"}})";
    JsonReadOptions opts;
    opts.duplicate_keys = DuplicateKeys::last_wins;
    for (auto _ : state) benchmark::DoNotOptimize(parse_json(line, opts));
}
BENCHMARK(BM_ParseRequest);

// One request line of 80,000 distinct keys (about 850 KiB, under the 1 MiB line
// limit) against the same keys and values as the items of an array, both read as the
// control interface reads a line: with the repeated-key check one sort of the keys, the
// object costs a small multiple of the array.
std::string many_keys_line(bool as_object) {
    std::string line = as_object ? "{" : "[";
    for (int k = 0; k < 80000; ++k) {
        if (k) line += ',';
        line += "\"k" + std::to_string(k) + (as_object ? "\":" : "\",") + std::to_string(k % 10);
    }
    line += as_object ? "}" : "]";
    return line;
}

void BM_ParseManyKeysObject(benchmark::State& state) {
    const std::string line = many_keys_line(true);
    for (auto _ : state) benchmark::DoNotOptimize(parse_json(line, kControlJsonOptions));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_ParseManyKeysObject)->Unit(benchmark::kMillisecond);

void BM_ParseManyKeysArray(benchmark::State& state) {
    const std::string line = many_keys_line(false);
    for (auto _ : state) benchmark::DoNotOptimize(parse_json(line));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_ParseManyKeysArray)->Unit(benchmark::kMillisecond);

void BM_WriteReplyCompact(benchmark::State& state) {
    const Json reply = poll_reply();
    for (auto _ : state) benchmark::DoNotOptimize(to_json_compact(reply));
}
BENCHMARK(BM_WriteReplyCompact);

void BM_FormatFloat(benchmark::State& state) {
    double v = 0.1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(format_json_float(v));
        v += 1.37;
    }
}
BENCHMARK(BM_FormatFloat);

void BM_SettingsTextRoundTrip(benchmark::State& state) {
    Settings s = default_settings();
    for (int k = 0; k < 10; ++k) push_recent_file(s, "/home/user/plant/line-" + std::to_string(k) + ".mbp");
    for (auto _ : state) {
        auto text = settings_to_text(s);
        benchmark::DoNotOptimize(settings_from_text(text));
    }
}
BENCHMARK(BM_SettingsTextRoundTrip);

}  // namespace

BENCHMARK_MAIN();
