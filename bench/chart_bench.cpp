// The frame time of the chart plot on a headless ImGui context: 12 series of 1,000,
// 100,000 and 1,000,000 points each, the target being at most 5 ms per frame:
// - Recording: the whole recording in a fixed view (Stop or Restart at end), one new
//   point per series each frame;
// - Widening: the view grows with the time each frame (Continue), so every column of
//   every series is worked out anew;
// - Zoomed: a tenth of the recording in view, as the user left it;
// - Panning: the whole recording in a view that moves every frame (the user drags it):
//   the columns still in view are kept, those that come into view are worked out;
// - Zooming: the view narrows every frame (the wheel), so every column of every series
//   is worked out anew: the worst case.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "app/chart_ui/plot.h"
#include "core/model/chart.h"
#include "core/model/chartimg.h"

namespace {

using namespace kestrix;

ChartPointLists recording(std::size_t points) {
    ChartPointLists lists;
    for (std::size_t s = 0; s < lists.size(); ++s) {
        lists[s].reserve(points);
        for (std::size_t i = 0; i < points; ++i) {
            const double t = static_cast<double>(i) * 0.01;
            lists[s].push_back({t, 50 + 40 * std::sin(t * 0.1 + static_cast<double>(s)) + static_cast<double>(i % 13)});
        }
    }
    return lists;
}

enum class Mode { recording, widening, zoomed, panning, zooming };

void chart_frames(benchmark::State& state, Mode mode) {
    ImGuiContext* context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1600, 900);
    io.DeltaTime = 1.0f / 60;
    io.IniFilename = nullptr;
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);

    const std::size_t count = static_cast<std::size_t>(state.range(0));
    ChartPointLists lists = recording(count);
    for (auto& list : lists) list.reserve(count + 1'000'000);
    const double end = lists[0].back().x;
    double x_max = end;
    PlotConfig config;
    config.height = 700;
    config.legend = LegendCorner::top_right;
    config.x_labels = [](double v, double lo, double hi) {
        return chart_time_label(v, lo, hi, TimeAxisContext{local_now(), 1.0});
    };
    const auto content = [&](PlotContent& plot) {
        if (mode == Mode::zoomed) plot.request_x_bounds(end * 0.9, end);
        else if (mode == Mode::panning) plot.request_x_bounds(x_max - end, x_max);
        else if (mode == Mode::zooming) plot.request_x_bounds(end - x_max, end);
        else plot.request_x_bounds(0, mode == Mode::recording ? end * 1.01 : x_max);
        plot.request_y_bounds(0, 100);
        for (std::size_t s = 0; s < lists.size(); ++s)
            plot.add_line("Series " + std::to_string(s + 1), lists[s], ValueMap{},
                          IM_COL32(40 + 17 * s, 200 - 13 * s, 90 + 11 * s, 255), 1.5f);
    };
    const auto frame = [&] {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("Real Time Chart", nullptr, ImGuiWindowFlags_NoDecoration);
        show_plot("chart", config, content);
        ImGui::End();
        ImGui::Render();
        benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
    };
    // The first frame summarises the recorded points; while recording, that happens a
    // few new points per frame.
    frame();
    for (auto _ : state) {
        if (mode == Mode::recording) {
            for (auto& list : lists) list.push_back({list.back().x + 1e-6, 50});
        } else if (mode == Mode::widening) {
            x_max += 0.001;
        } else if (mode == Mode::panning) {
            x_max = x_max < end * 1.5 ? x_max + end / 1000 : end * 0.5;  // back and again
        } else if (mode == Mode::zooming) {
            x_max = x_max > end / 10 ? x_max * 0.98 : end;
        }
        frame();
    }
    state.counters["points_per_series"] = static_cast<double>(count);
    ImGui::DestroyContext(context);
}

void BM_ChartFrameRecording(benchmark::State& state) { chart_frames(state, Mode::recording); }
void BM_ChartFrameWidening(benchmark::State& state) { chart_frames(state, Mode::widening); }
void BM_ChartFrameZoomed(benchmark::State& state) { chart_frames(state, Mode::zoomed); }
void BM_ChartFramePanning(benchmark::State& state) { chart_frames(state, Mode::panning); }
void BM_ChartFrameZooming(benchmark::State& state) { chart_frames(state, Mode::zooming); }

BENCHMARK(BM_ChartFrameRecording)->Arg(1'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChartFrameWidening)->Arg(1'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChartFrameZoomed)->Arg(1'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChartFramePanning)->Arg(1'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChartFrameZooming)->Arg(1'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// The PNG export of the same recordings: the raster and the encoding.
void BM_ChartImagePng(benchmark::State& state) {
    const ChartPointLists lists = recording(static_cast<std::size_t>(state.range(0)));
    std::vector<ChartSeries> series(kChartSeriesCount, ChartSeries{"", 0, false, 0, 200, 0});
    ChartImageView view;
    view.span = lists[0].back().x;
    for (auto _ : state) benchmark::DoNotOptimize(encode_chart_png(draw_chart_image(lists, series, view)).size());
}
BENCHMARK(BM_ChartImagePng)->Arg(1'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
