#include "app/chart_ui/plot_view.h"

#include <algorithm>
#include <cmath>

#include "core/model/format.h"

namespace kestrix {

namespace {

// Sorted ends with at least the smallest range between them; 0 to 1 when not finite.
void normalise_range(double& lo, double& hi) {
    if (!std::isfinite(lo) || !std::isfinite(hi)) {
        lo = 0;
        hi = 1;
        return;
    }
    if (hi < lo) std::swap(lo, hi);
    const double least = std::max(std::max(std::fabs(lo), std::fabs(hi)) * kMinRelativeRange, 1e-300);
    if (hi - lo < least) {
        const double middle = lo / 2 + hi / 2;
        lo = middle - least / 2;
        hi = middle + least / 2;
    }
}

double width(const ClipRect& r) { return r.right - r.left; }
double height(const ClipRect& r) { return r.bottom - r.top; }

struct Column {
    std::ptrdiff_t index = 0;
    const ChartSample* first = nullptr;
    const ChartSample* low = nullptr;
    const ChartSample* high = nullptr;
    const ChartSample* last = nullptr;
};

void flush(const Column& c, ValueMap map, std::vector<ChartSample>& out) {
    if (!c.first) return;
    const auto emit = [&](const ChartSample* p) { out.push_back({p->x, map(p->y)}); };
    emit(c.first);
    const ChartSample* a = std::min(c.low, c.high);
    const ChartSample* b = std::max(c.low, c.high);
    if (a != c.first && a != c.last) emit(a);
    if (b != a && b != c.first && b != c.last) emit(b);
    if (c.last != c.first) emit(c.last);
}

}  // namespace

PlotView normalised(PlotView view) {
    normalise_range(view.x_min, view.x_max);
    normalise_range(view.y_min, view.y_max);
    return view;
}

double x_to_pixel(const PlotView& view, const ClipRect& area, double x) {
    return area.left + (x - view.x_min) / (view.x_max - view.x_min) * width(area);
}

double y_to_pixel(const PlotView& view, const ClipRect& area, double y) {
    return area.bottom - (y - view.y_min) / (view.y_max - view.y_min) * height(area);
}

double pixel_to_x(const PlotView& view, const ClipRect& area, double px) {
    return view.x_min + (px - area.left) / width(area) * (view.x_max - view.x_min);
}

double pixel_to_y(const PlotView& view, const ClipRect& area, double py) {
    return view.y_min + (area.bottom - py) / height(area) * (view.y_max - view.y_min);
}

std::optional<PlotView> zoom_to_rectangle(const PlotView& view, const ClipRect& area, double px0, double py0,
                                          double px1, double py1, double min_pixels) {
    if (std::fabs(px1 - px0) < min_pixels || std::fabs(py1 - py0) < min_pixels) return std::nullopt;
    PlotView out{pixel_to_x(view, area, std::min(px0, px1)), pixel_to_x(view, area, std::max(px0, px1)),
                 pixel_to_y(view, area, std::max(py0, py1)), pixel_to_y(view, area, std::min(py0, py1))};
    return normalised(out);
}

PlotView pan_by_pixels(const PlotView& view, const ClipRect& area, double dx, double dy) {
    const double shift_x = dx / width(area) * (view.x_max - view.x_min);
    const double shift_y = dy / height(area) * (view.y_max - view.y_min);
    return normalised({view.x_min - shift_x, view.x_max - shift_x, view.y_min + shift_y, view.y_max + shift_y});
}

PlotView zoom_around(const PlotView& view, const ClipRect& area, double px, double py, double factor) {
    const double x = pixel_to_x(view, area, px);
    const double y = pixel_to_y(view, area, py);
    return normalised({x - (x - view.x_min) * factor, x + (view.x_max - x) * factor,
                       y - (y - view.y_min) * factor, y + (view.y_max - y) * factor});
}

std::vector<double> axis_ticks(double lo, double hi, int max_ticks) {
    std::vector<double> out;
    if (!std::isfinite(lo) || !std::isfinite(hi) || !(hi > lo) || max_ticks < 1) return out;
    const double raw = (hi - lo) / max_ticks;
    if (!std::isfinite(raw) || raw <= 0) return out;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double norm = raw / magnitude;
    const double step = (norm <= 1 ? 1 : norm <= 2 ? 2 : norm <= 5 ? 5 : 10) * magnitude;
    const double first = std::ceil(lo / step);
    for (int k = 0; k <= max_ticks + 1; ++k) {
        double v = (first + k) * step;
        if (v > hi + step * 1e-9) break;
        if (std::fabs(v) < step * 1e-9) v = 0;
        out.push_back(v);
    }
    return out;
}

std::string number_label(double value) { return float_text(value == 0 ? 0.0 : value, 6); }

void decimate_line(std::span<const ChartSample> points, double x_lo, double x_hi, int columns, ValueMap map,
                   std::vector<ChartSample>& out) {
    out.clear();
    if (points.empty()) return;
    const auto by_x = [](const ChartSample& p, double x) { return p.x < x; };
    auto begin = std::lower_bound(points.begin(), points.end(), x_lo, by_x);
    if (begin != points.begin()) --begin;
    auto end = std::upper_bound(points.begin(), points.end(), x_hi,
                                [](double x, const ChartSample& p) { return x < p.x; });
    if (end != points.end()) ++end;

    const double width = x_hi - x_lo;
    const double per_column = width > 0 && columns > 0 ? columns / width : 0;
    const auto column_of = [&](double x) -> std::ptrdiff_t {
        const double c = std::floor((x - x_lo) * per_column);
        if (!(c >= 0)) return -1;
        return c < columns ? static_cast<std::ptrdiff_t>(c) : columns;
    };
    Column column;
    for (auto it = begin; it != end; ++it) {
        const ChartSample* p = &*it;
        if (std::isnan(p->y)) {
            flush(column, map, out);
            column = Column{};
            if (out.empty() || !std::isnan(out.back().y)) out.push_back({p->x, p->y});
            continue;
        }
        const std::ptrdiff_t index = column_of(p->x);
        if (!column.first || index != column.index) {
            flush(column, map, out);
            column = Column{index, p, p, p, p};
            continue;
        }
        if (p->y < column.low->y) column.low = p;
        if (p->y > column.high->y) column.high = p;
        column.last = p;
    }
    flush(column, map, out);
}

}  // namespace kestrix
