/*
 * Does the work behind the page setup, grid sizing and logging dialogs, without any drawing. Grid
 * sizes are converted from their stored form into dialog state, checked, and written back as
 * complete column and row lists. Both log routines put the new settings into the document before
 * they open a log, so the settings stay there even when opening fails.
 */
#include "app/master_dialogs/setup_dialogs.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <tuple>
#include <vector>

#include "core/model/entry.h"
#include "core/model/messages.h"
#include "core/model/format.h"
#include "core/model/textlog.h"

namespace kestrix {

namespace {

constexpr float kDefaultColumnWidth = 78;
constexpr float kDefaultRowHeight = 18;

// A stored size (ten times the pixels) as the dialog shows it.
float shown_size(const std::vector<std::uint32_t>& list, std::size_t index, float fallback) {
    if (index >= list.size()) return fallback;
    // A stored 780 shows as 78, since 780 * 96 / 960 is 78.
    return static_cast<float>(static_cast<double>(list[index]) * 96.0 / 960.0);
}

// A size as stored: ten times the pixels, held to the range first, rounded.
std::uint32_t stored_size(float size, SizeRange range) {
    // The range is applied here too, so the stored value is within it even if the caller skipped
    // the refusal check.
    const double tenfold = static_cast<double>(std::clamp(size, range.min, range.max)) * 10.0;
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(saturate_to_u64(tenfold), std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

void settle_page_setup(PageSetup& page) {
    // A paper name that matches none in the list becomes the first one. Numbers move to their
    // nearest bound, so a margin of -5 becomes 0.
    if (std::none_of(std::begin(kPaperNames), std::end(kPaperNames), [&](const char* p) { return page.paper == p; }))
        page.paper = kPaperNames[0];
    for (float& m : page.margins_mm) m = std::clamp(m, 0.0f, kMaxMarginMm);
    page.font_pt = std::clamp(page.font_pt, kMinPageFontPt, kMaxPageFontPt);
}

GridSizingDialog open_grid_sizing(const PollWindow& w, std::uint32_t window_id) {
    GridSizingDialog d;
    d.window_id = window_id;
    // Only the first name and value columns and the first row are read; applying the dialog gives
    // all the others these same sizes.
    d.name_width = shown_size(w.ColumnWidth, 0, kDefaultColumnWidth);
    d.value_width = shown_size(w.ColumnWidth, 1, kDefaultColumnWidth);
    d.row_height = shown_size(w.RowHight, 0, kDefaultRowHeight);
    return d;
}

std::optional<std::string> grid_sizing_refusal(const GridSizingDialog& d) {
    // The order here decides which message appears, since only the first failing size is reported.
    const std::tuple<const char*, float, SizeRange> sizes[] = {
        {"Name column width", d.name_width, kNameWidthRange},
        {"Value column width", d.value_width, kValueWidthRange},
        {"Row height", d.row_height, kRowHeightRange},
    };
    for (const auto& [field, size, range] : sizes) {
        // Not a number (NaN) fails both comparisons.
        if (!(size >= range.min && size <= range.max)) {
            return std::string(field) + ": " +
                   fill_placeholders("V-2", {static_cast<std::int64_t>(range.min), static_cast<std::int64_t>(range.max)});
        }
    }
    return std::nullopt;
}

void apply_grid_sizing(const GridSizingDialog& d, PollDocument& doc) {
    PollWindow& w = doc.window;
    const GridColumns grid = grid_columns(w.table, w.RowsDialog, w.HexMode);
    const std::uint32_t name = stored_size(d.name_width, kNameWidthRange);
    const std::uint32_t value = stored_size(d.value_width, kValueWidthRange);
    std::vector<std::uint32_t> columns;
    // Each grid column takes two entries, name then value, so a grid of 2 columns stores 4 widths.
    for (std::uint64_t c = 0; c < grid.columns; ++c) {
        columns.push_back(name);
        columns.push_back(value);
    }
    std::vector<std::uint32_t> rows(grid.rows_per_column, stored_size(d.row_height, kRowHeightRange));
    if (columns == w.ColumnWidth && rows == w.RowHight) return;  // nothing to save
    w.ColumnWidth = std::move(columns);
    w.RowHight = std::move(rows);
    doc.modified = true;
}

bool replaces_existing_file(const std::string& path, const std::string& confirmed_path, bool append) {
    // Appending keeps the old contents, an empty path names no file, and a path already confirmed
    // is not asked about again.
    if (append || path.empty() || path == confirmed_path) return false;
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    // A status that cannot be read counts as nothing to replace, and so does a directory.
    return !ec && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

std::string replace_question(const std::string& path) {
    return "\"" + path + "\" already exists. Do you want to replace it?";
}

Result<void, std::string> apply_text_log_setup(const TextLogDialog& d, PollDocument& doc, const LocalTime& now) {
    doc.window.log_text = d.log;
    doc.modified = true;
    // Without a file name the settings are kept and no log is opened, which counts as success.
    if (d.log.FileName.empty()) return {};
    return open_text_log(doc, now);
}

Result<void, std::string> start_xlsx_log(const XlsxLogDialog& d, PollDocument& doc, MonotonicClock clock) {
    // This must come before the header is built, because the header is made from the document's
    // window.
    doc.window.log_excel = d.log;
    auto log = create_xlsx_log(d.path, xlsx_log_header(doc.window), std::move(clock));
    // On failure the log already running is left in place.
    if (!log) return fail("File open error: " + log.error());
    // The log it replaces writes its workbook a last time; over the new one, when
    // both log to the same file, so the new one is written again after it.
    std::error_code ec;
    // Equal text settles most cases; equivalent also finds one file reached by two different
    // paths, and with an error code it gives false instead of throwing.
    const bool same_file = doc.xlsx_log && (doc.xlsx_log->path() == d.path ||
                                            std::filesystem::equivalent(doc.xlsx_log->path(), d.path, ec));
    finish_xlsx_log(doc.xlsx_log);
    if (same_file) (void)write_xlsx_log(**log);
    doc.xlsx_log = std::move(*log);
    doc.modified = true;
    return {};
}

}  // namespace kestrix
