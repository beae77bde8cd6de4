/*
 * Holds the arithmetic behind the plot: it keeps views valid, converts between values and pixels,
 * places ticks and cuts long series down to what the pixel columns can show. decimate_line picks
 * the points that matter in each column. For denser lines LineColumns::update brings a
 * SeriesSummary up to date, decides which columns can be kept from the last call and has
 * column_ranges work out the rest, which asks the summary for positions and extremes. The searches
 * need points sorted by x, and the reuse counts on a series that grows at its end.
 */
#include "app/chart_ui/plot_view.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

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
    // The least range grows with the size of the ends, since close doubles far from 0 could not be
    // told apart; 1e-300 covers an axis of 0 to 0, which would otherwise divide by zero in the
    // conversions.
    const double least = std::max(std::max(std::fabs(lo), std::fabs(hi)) * kMinRelativeRange, 1e-300);
    if (hi - lo < least) {
        const double middle = lo / 2 + hi / 2;
        lo = middle - least / 2;
        hi = middle + least / 2;
    }
}

double width(const ClipRect& r) { return r.right - r.left; }
double height(const ClipRect& r) { return r.bottom - r.top; }

// The pointers go into the caller's points, so their order is also the order along x. A null first
// means no point has been taken; index is -1 for points left of the view and the column count for
// those at or beyond its right edge.
struct Column {
    std::ptrdiff_t index = 0;
    const ChartSample* first = nullptr;
    const ChartSample* low = nullptr;
    const ChartSample* high = nullptr;
    const ChartSample* last = nullptr;
};

// Writes a column as at most four points in series order: values 3, 9, 1, 4 all come out, while a
// steady rise 1, 2, 3 gives just 1 and 3. The tests stop a point that plays two parts from being
// written twice. The map is applied here, after the extremes were chosen among raw values.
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

// Pixels grow downwards and values upwards, so y is measured from the bottom: with a view of 0 to
// 4 and an area from 0 to 200, y = 1 lands at 150.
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
    // The step is the next 1, 2, 5 or 10 times a power of ten not below the raw spacing: 0.3 to
    // 9.7 with max_ticks 5 gives raw 1.88, step 2 and ticks 2, 4, 6, 8.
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
        // With 5 columns over 0 to 10, x = 3 falls in column 1, x = -1 gives -1 and x = 10 gives
        // 5. The range is tested before the cast, since casting a double that does not fit is
        // undefined.
        const double c = std::floor((x - x_lo) * per_column);
        if (!(c >= 0)) return -1;
        return c < columns ? static_cast<std::ptrdiff_t>(c) : columns;
    };
    Column column;
    for (auto it = begin; it != end; ++it) {
        const ChartSample* p = &*it;
        // A run of NaN leaves a single marker in out. Starting a fresh column afterwards keeps
        // points on both sides of the gap apart even when they share a pixel column.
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

namespace {

// An empty range: low above high. Values that are not a number never widen a range.
constexpr std::pair<double, double> kNoRange{INFINITY, -INFINITY};

void widen(std::pair<double, double>& range, double low, double high) {
    if (low < range.first) range.first = low;
    if (high > range.second) range.second = high;
}

bool empty_range(const std::pair<double, double>& range) { return !(range.first <= range.second); }

// Compares bits, not values: a NaN sample then equals itself, and a series that ends in NaN does
// not look replaced on each update.
bool same_sample(const ChartSample& a, const ChartSample& b) {
    return std::bit_cast<std::uint64_t>(a.x) == std::bit_cast<std::uint64_t>(b.x) &&
           std::bit_cast<std::uint64_t>(a.y) == std::bit_cast<std::uint64_t>(b.y);
}

// The line's value at x between two points.
double between(const ChartSample& a, const ChartSample& b, double x) {
    // Points with the same x would divide by zero. Otherwise this is a straight line: from (2, 10)
    // to (6, 30), x = 3 gives 15; a NaN at either end gives NaN, which widen ignores.
    if (!(b.x > a.x)) return b.y;
    return a.y + (b.y - a.y) * ((x - a.x) / (b.x - a.x));
}

}  // namespace

void SeriesSummary::update(std::span<const ChartSample> points) {
    // A series that shrank or whose first or last counted sample differs is summarised from the
    // start. A change in between goes unseen, so counted points must stay as they are while more
    // are appended.
    if (points.size() < counted_ ||
        (counted_ > 0 && (!same_sample(points[0], first_) || !same_sample(points[counted_ - 1], last_)))) {
        levels_.clear();
        block_x_.clear();
        counted_ = 0;
    }
    if (levels_.empty()) levels_.emplace_back();
    while (counted_ + kFan <= points.size()) {
        std::pair<double, double> block = kNoRange;
        for (std::size_t i = counted_; i < counted_ + kFan; ++i) widen(block, points[i].y, points[i].y);
        levels_[0].push_back(block);
        block_x_.push_back(points[counted_].x);
        counted_ += kFan;
        // Each level that completes a block of 8 passes it on to the level above.
        for (std::size_t k = 0; levels_[k].size() % kFan == 0; ++k) {
            if (k + 1 == levels_.size()) levels_.emplace_back();
            std::pair<double, double> upper = kNoRange;
            for (std::size_t b = levels_[k].size() - kFan; b < levels_[k].size(); ++b)
                widen(upper, levels_[k][b].first, levels_[k][b].second);
            levels_[k + 1].push_back(upper);
        }
    }
    if (counted_ > 0) {
        first_ = points[0];
        last_ = points[counted_ - 1];
    }
}

// Covers begin up to but not including end, taking large blocks where they fit: for 5 to 80 with
// 80 points counted it reads points 5, 6 and 7, then nine blocks of 8, as the block of 64 at 64
// would run past the end. An empty stretch, or one of NaN only, gives a NaN pair.
std::pair<double, double> SeriesSummary::extremes(std::span<const ChartSample> points, std::size_t begin,
                                                  std::size_t end) const {
    std::pair<double, double> range = kNoRange;
    end = std::min(end, points.size());
    const std::size_t limit = std::min(end, counted_);
    while (begin < end) {
        // The largest summarised block that starts here and ends within the stretch.
        // (Blocks are powers of 8 long: shifts and masks, no division.)
        std::size_t shift = 0;
        std::size_t level = 0;
        while (level < levels_.size() && (begin & ((std::size_t{kFan} << shift) - 1)) == 0 &&
               begin + (std::size_t{kFan} << shift) <= limit) {
            shift += kFanBits;
            ++level;
        }
        if (level == 0) {
            widen(range, points[begin].y, points[begin].y);
        } else {
            const auto& block = levels_[level - 1][begin >> shift];
            widen(range, block.first, block.second);
        }
        begin += std::size_t{1} << shift;
    }
    if (empty_range(range)) return {NAN, NAN};
    return range;
}

std::size_t SeriesSummary::first_at_or_after(std::span<const ChartSample> points, std::size_t from, double x) const {
    const auto by_x = [](const ChartSample& p, double v) { return p.x < v; };
    // The first block at or after from's block that starts at or after x (the point
    // lies in the block before it): guessed from the mean time per block, since points
    // come at a steady rate, then found by galloping from the guess either way.
    const std::size_t first = std::min(from / kFan, block_x_.size());
    std::size_t lo = first;              // blocks before lo start before x
    std::size_t hi = block_x_.size();    // the block at hi (if any) starts at or after x
    if (lo < hi && block_x_[lo] < x) {
        const double per_block = (block_x_.back() - block_x_.front()) / static_cast<double>(block_x_.size());
        const double ahead = per_block > 0 ? (x - block_x_[lo]) / per_block : 0;
        std::size_t guess = lo + static_cast<std::size_t>(std::clamp(ahead, 0.0, static_cast<double>(hi - lo - 1)));
        std::size_t step = 1;
        if (block_x_[guess] < x) {
            lo = guess + 1;
            // If the block tried starts before x, so do those before it, and lo can jump past it;
            // steps of 1, 2, 4 and so on keep the search short when the guess is near.
            while (lo + step - 1 < hi && block_x_[lo + step - 1] < x) {
                lo += step;
                step *= 2;
            }
            hi = std::min(hi, lo + step - 1);
        } else {
            hi = guess;
            while (hi > lo + step && !(block_x_[hi - step] < x)) {
                hi -= step;
                step *= 2;
            }
            lo = std::max(lo, hi > step ? hi - step : 0);
        }
    }
    const auto block_begin = block_x_.begin();
    const std::size_t j = static_cast<std::size_t>(
        std::lower_bound(block_begin + static_cast<std::ptrdiff_t>(lo), block_begin + static_cast<std::ptrdiff_t>(hi), x) -
        block_begin);
    // j is the first block that starts at or after x, so the point sought is in block j - 1 or is
    // the first of block j. With blocks starting at x 0, 8 and 16 and x = 10, j is 2 and points 8
    // to 15 are searched. Past the last block the search takes in the uncounted tail.
    const std::size_t low = std::max(from, j > 0 ? (j - 1) * kFan : 0);
    const std::size_t high = j < block_x_.size() ? std::max(low, j * kFan) : points.size();
    return static_cast<std::size_t>(
        std::lower_bound(points.begin() + static_cast<std::ptrdiff_t>(low), points.begin() + static_cast<std::ptrdiff_t>(high), x, by_x) -
        points.begin());
}

void column_ranges(std::span<const ChartSample> points, const SeriesSummary& summary, double x_lo, double x_hi,
                   int columns, ValueMap map, std::vector<std::pair<double, double>>& out, int first_column,
                   int end_column) {
    first_column = std::max(first_column, 0);
    end_column = end_column < 0 ? std::max(columns, 0) : std::min(end_column, std::max(columns, 0));
    out.resize(static_cast<std::size_t>(std::max(columns, 0)));
    // Only the asked columns are cleared and refilled; update counts on the others keeping their
    // values.
    for (int c = first_column; c < end_column; ++c) out[static_cast<std::size_t>(c)] = {NAN, NAN};
    if (points.empty() || columns <= 0 || !(x_hi > x_lo)) return;
    const auto by_x = [](const ChartSample& p, double x) { return p.x < x; };
    const double step = (x_hi - x_lo) / columns;
    auto begin = std::lower_bound(points.begin(), points.end(), x_lo + step * first_column, by_x);
    for (int c = first_column; c < end_column; ++c) {
        const double left = x_lo + step * c;
        // A point on a boundary belongs to the column on its right; only the last column takes in
        // its right end, and it uses x_hi itself so that rounding cannot lose that point.
        const double right = c + 1 == columns ? x_hi : x_lo + step * (c + 1);
        const auto end = c + 1 == columns ? std::upper_bound(begin, points.end(), x_hi,
                                                             [](double x, const ChartSample& p) { return x < p.x; })
                                          : points.begin() + static_cast<std::ptrdiff_t>(summary.first_at_or_after(
                                                                 points, static_cast<std::size_t>(begin - points.begin()), right));
        std::pair<double, double> range = kNoRange;
        if (begin != end) {
            const auto found = summary.extremes(points, static_cast<std::size_t>(begin - points.begin()),
                                                static_cast<std::size_t>(end - points.begin()));
            if (!std::isnan(found.first)) range = found;
        }
        // Where the line comes in from the point before and goes out to the point after.
        if (begin != points.begin() && begin != points.end()) {
            const double y = between(*(begin - 1), *begin, left);
            widen(range, y, y);
        }
        if (end != points.end() && end != points.begin()) {
            const double y = between(*(end - 1), *end, right);
            widen(range, y, y);
        }
        if (!empty_range(range)) {
            const double a = map(range.first), b = map(range.second);
            out[static_cast<std::size_t>(c)] = {std::min(a, b), std::max(a, b)};
        }
        begin = end;
    }
}

LineColumns::Columns LineColumns::update(std::span<const ChartSample> points, double x_lo, double x_hi, int columns,
                                         ValueMap map) {
    summary_.update(points);
    // The width rounded up to 64 to 128 steps of a power of two, and the columns laid on
    // a grid of their own width with one column more: a view that moves (panning) keeps
    // the columns it still shows.
    double lo = x_lo;
    int count = std::max(columns, 0);
    double step = count > 0 ? (x_hi - x_lo) / count : 0;
    const double width = x_hi - x_lo;
    if (std::isfinite(width) && width > 0 && count > 0) {
        int exponent = 0;
        // frexp gives the power of two above width: 10 is 0.625 * 16, so unit is 16 / 128 = 0.125,
        // and a width of 10.1 rounds up to 81 units, 10.125. Widths that differ a little can then
        // share a step, which the reuse below needs.
        std::frexp(width, &exponent);
        const double unit = std::ldexp(1.0, exponent - 7);
        const double grid_step = std::ceil(width / unit) * unit / count;
        // Snaps the start to a multiple of the step: a view of 3.5 to 13.5 in 5 columns has step
        // 2, starts at 2 and needs 6 columns, reaching 14.
        double aligned = std::floor(x_lo / grid_step) * grid_step;
        if (aligned > x_lo) aligned -= grid_step;
        if (std::isfinite(aligned) && aligned <= x_lo && aligned + grid_step * (count + 1) >= x_hi) {
            lo = aligned;
            step = grid_step;
            count += 1;
        } else if (std::isfinite(grid_step) && x_lo + grid_step * count >= x_hi) {
            step = grid_step;
        }
    }
    const double hi = lo + step * count;

    int first_column = 0;
    int end_column = count;
    const bool same_grid = step == step_ && count == count_ && map.from == map_.from && map.scale == map_.scale &&
                           map.to == map_.to;
    const bool same_points = points_ > 0 && points.size() >= points_ && same_sample(points[0], first_) &&
                             same_sample(points[points_ - 1], last_);
    if (same_grid && same_points && lo == lo_) {
        // Only the line from the previous last point on has changed.
        const double column = std::floor((last_.x - lo) / step);
        first_column = column < 0 ? 0 : column >= count ? count : static_cast<int>(column);
        if (points.size() == points_) first_column = count;
    } else if (same_grid && same_points && points.size() == points_ && step > 0) {
        // The view moved by whole columns: shift what is still shown, work out the rest.
        const double moved = std::round((lo - lo_) / step);
        if (std::fabs(moved) < count) {
            const auto shift = static_cast<std::ptrdiff_t>(moved);
            // A view moved right by 2 of 6 columns drops the first two ranges and works out
            // columns 4 and 5; moved left, it puts empty ranges in front and works out those.
            if (shift > 0) {
                ranges_.erase(ranges_.begin(), ranges_.begin() + shift);
                first_column = count - static_cast<int>(shift);
            } else {
                ranges_.insert(ranges_.begin(), static_cast<std::size_t>(-shift), std::pair<double, double>{NAN, NAN});
                ranges_.resize(static_cast<std::size_t>(count));
                end_column = static_cast<int>(-shift);
            }
        }
    }
    if (first_column < end_column)
        column_ranges(points, summary_, lo, hi, count, map, ranges_, first_column, end_column);
    lo_ = lo;
    step_ = step;
    count_ = count;
    map_ = map;
    points_ = points.size();
    if (points_ > 0) {
        first_ = points[0];
        last_ = points[points_ - 1];
    }
    // The caller gets the grid's ends, which may lie outside the view, because the column
    // positions follow from them.
    return Columns{ranges_, lo, hi};
}

}  // namespace kestrix
