// The working copies of the setup dialogs (Page Setup, Grid Sizing, Log Setup and
// Excel Log Setup), their checks and what their OK or Start does. No drawing here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/master_app/dialog.h"
#include "core/base/localtime.h"
#include "core/base/result.h"
#include "core/model/pollwin.h"
#include "core/model/xlsxlog.h"
#include "core/settings/settings_records.h"

namespace kestrix {

// ---- Page Setup ----

// The paper names the dialog offers, in its order.
inline constexpr const char* kPaperNames[] = {"A4", "A3", "Letter", "Legal"};
inline constexpr float kMaxMarginMm = 60.0f;
inline constexpr float kMinPageFontPt = 6.0f;
inline constexpr float kMaxPageFontPt = 24.0f;

// The working copy of the settings' page setup.
struct PageSetupDialog final : DialogState {
    PageSetup page;
};

// What OK stores: a paper name other than the four (compared exactly) becomes "A4",
// each margin is held to 0..60 mm and the font size to 6..24 points.
void settle_page_setup(PageSetup& page);

// ---- Grid Sizing ----

struct SizeRange {
    float min;
    float max;
};
inline constexpr SizeRange kNameWidthRange{30, 400};
inline constexpr SizeRange kValueWidthRange{40, 400};
inline constexpr SizeRange kRowHeightRange{14, 80};

struct GridSizingDialog final : DialogState {
    std::uint32_t window_id = 0;
    float name_width = 78;   // pixels
    float value_width = 78;
    float row_height = 18;
};

// The sizes the window's grid has now: a tenth of the first ColumnWidth (names),
// the second (values) and the first RowHight entry; 78, 78 and 18 for a missing one.
GridSizingDialog open_grid_sizing(const PollWindow& window, std::uint32_t window_id);
// What OK refuses: the first size outside its range, as the text that names its field
// ("Row height: Enter a number between 14 and 80."); none when every size lies in range.
std::optional<std::string> grid_sizing_refusal(const GridSizingDialog& dialog);
// OK: one name and value width per grid column and one row height per row of a grid
// column, each ten times the size (held to its range) rounded; marks the document
// modified when that changed its lists.
void apply_grid_sizing(const GridSizingDialog& dialog, PollDocument& doc);

// ---- Log Setup and Excel Log Setup ----

inline constexpr std::uint32_t kMinLogRate = 1;     // seconds
inline constexpr std::uint32_t kMaxLogRate = 3600;
inline constexpr std::uint32_t kMinStopAfter = 1;   // rows
inline constexpr std::uint32_t kMaxStopAfter = 1048570;

struct TextLogDialog final : DialogState {
    std::uint32_t window_id = 0;
    LogText log;                 // the working copy
    std::string confirmed_path;  // chosen with the file dialog, which asked already
    bool confirm_replace = false;  // the question about an existing file is showing
};

struct XlsxLogDialog final : DialogState {
    std::uint32_t window_id = 0;
    LogExcel log;   // the working copy
    std::string path;  // the workbook, empty each time the dialog opens
    std::string confirmed_path;
    bool confirm_replace = false;
};

// Whether starting a log at `path` would empty or replace an existing file that the
// user has not agreed to lose: the path names an existing file (not a folder), it
// was not chosen with the file dialog (confirmed_path), and the log does not append.
bool replaces_existing_file(const std::string& path, const std::string& confirmed_path, bool append);
// The question asked then.
std::string replace_question(const std::string& path);

// OK of Log Setup: stores the working copy in the window and marks it modified; with
// a file name it (re)starts the window's text log, whose failure text is returned
// (the settings stay stored and a running log keeps running).
Result<void, std::string> apply_text_log_setup(const TextLogDialog& dialog, PollDocument& doc,
                                               const LocalTime& now);

// Start of Excel Log Setup: stores the working copy in the window, then makes the
// workbook with its header rows. On success the window's previous spreadsheet log is
// finished, the new one takes its place and the window is marked modified. On failure
// ("File open error: {}") the window keeps the log it had and is not marked.
Result<void, std::string> start_xlsx_log(const XlsxLogDialog& dialog, PollDocument& doc,
                                         MonotonicClock clock = {});

}  // namespace kestrix
