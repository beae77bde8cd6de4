/*
 * Draws the four setup dialogs frame by frame and carries out their buttons. execute_setup_command
 * copies the stored settings into a dialog state and pushes it; the content routine then lets the
 * widgets edit that copy, and only OK or Start passes it on to be stored. Dialogs bound to a poll
 * window keep its id, not a pointer, and look it up again in each frame or before applying,
 * because the window can be closed meanwhile. The two log dialogs have a second stage,
 * confirm_replace, which shows a question in place of the widgets.
 */
#include "app/master_dialogs/setup_windows.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <memory>
#include <string>

#include "app/cell_dlgs/cell_dialogs.h"
#include "app/master_app/documents.h"
#include "app/master_app/style.h"
#include "core/base/text_codec.h"
#include "core/model/messages.h"
#include "core/model/textlog.h"

namespace kestrix {

namespace {

constexpr float kLabelWidth = 150;
constexpr float kPathWidth = 260;
constexpr ImU32 kWarningRed = IM_COL32(200, 0, 0, 255);

void heading(const char* text) { ImGui::TextColored(active_palette().text_strong.vec4(), "%s", text); }

void gap() { ImGui::Dummy(ImVec2(0, 4)); }

// A path chosen in the save dialog, which asked before replacing a file.
std::optional<std::string> browse(DialogFrame& frame, const char* filter, const char* extension) {
    // Without a chosen path the result is nullopt, and the callers then leave both the path and
    // confirmed_path as they were.
    auto path = frame.gui.platform.file_dialog.save_file({"", {FileFilter{filter, {extension}}}, ""});
    if (!path) return std::nullopt;
    return utf8_lossy(*path);
}

// While the question about an existing file shows: Yes goes on, No goes back.
enum class ReplaceAnswer { waiting, yes, no };

ReplaceAnswer replace_question_row(const std::string& path) {
    // Wraps 420 pixels right of the cursor, so a long path breaks into lines instead of widening
    // the dialog.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 420);
    // The text goes through "%s" because a path may itself contain percent signs.
    ImGui::TextColored(ImColor(kWarningRed), "%s", replace_question(path).c_str());
    ImGui::PopTextWrapPos();
    if (ImGui::Button("Yes")) return ReplaceAnswer::yes;
    ImGui::SameLine();
    if (ImGui::Button("No")) return ReplaceAnswer::no;
    return ReplaceAnswer::waiting;
}

void page_setup_widgets(PageSetup& p) {
    row_label("Paper", kLabelWidth);
    ImGui::SetNextItemWidth(120);
    const auto picked = choice_list("##paper", p.paper.c_str(), std::size(kPaperNames),
                                    [](std::size_t i) { return std::string(kPaperNames[i]); }, index_of(kPaperNames, p.paper));
    // Only a pick changes the name, so a stored name outside the list stays in the copy until
    // settle_page_setup turns it into "A4".
    if (picked) p.paper = kPaperNames[*picked];
    row_label("Orientation", kLabelWidth);
    // Both buttons show and set the one landscape flag, so exactly one of them is marked.
    if (ImGui::RadioButton("Portrait", !p.landscape)) p.landscape = false;
    ImGui::SameLine();
    if (ImGui::RadioButton("Landscape", p.landscape)) p.landscape = true;

    ImGui::TextUnformatted("Margins (mm)");
    // The record keeps the margins in the order top, right, bottom, left.
    const std::pair<const char*, std::size_t> margins[] = {{"Left", 3}, {"Top", 0}, {"Right", 1}, {"Bottom", 2}};
    bool first = true;
    for (const auto& [label, index] : margins) {
        if (!first) ImGui::SameLine();
        first = false;
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(label);
        ImGui::SameLine();
        ImGui::SetNextItemWidth(60);
        // The "##" prefix hides the label but still gives each field its own ImGui id, such as
        // "##Left"; with a shared id the four fields would clash.
        number_field((std::string("##") + label).c_str(), p.margins_mm[index], 0, kMaxMarginMm);
    }
    row_label("Font size (pt)", kLabelWidth);
    ImGui::SetNextItemWidth(120);
    number_field("##font", p.font_pt, kMinPageFontPt, kMaxPageFontPt, "%.2f");
    ImGui::Checkbox("Grid lines", &p.grid_lines);
    ImGui::Checkbox("Window title above the table", &p.show_title);
    ImGui::Checkbox("Page numbers", &p.page_numbers);
    row_label("Header", kLabelWidth);
    ImGui::SetNextItemWidth(kPathWidth);
    ImGui::InputText("##header", &p.header);
    row_label("Footer", kLabelWidth);
    ImGui::SetNextItemWidth(kPathWidth);
    ImGui::InputText("##footer", &p.footer);
    ImGui::TextUnformatted("Printing opens a page in your browser, which provides the print dialog and print preview.");
}

void grid_sizing_widgets(GridSizingDialog& d) {
    // Each row points at its field in the dialog state, so what the loop clamps or edits through
    // value lands directly in d.
    const std::tuple<const char*, const char*, float*, SizeRange> rows[] = {
        {"Name column width", "##name", &d.name_width, kNameWidthRange},
        {"Value column width", "##value", &d.value_width, kValueWidthRange},
        {"Row height", "##row", &d.row_height, kRowHeightRange},
    };
    for (const auto& [label, id, value, range] : rows) {
        // A stored size outside the range shows as the nearest end; a typed one is
        // refused by OK.
        if (ImGui::IsWindowAppearing()) *value = std::clamp(*value, range.min, range.max);
        row_label(label, kLabelWidth);
        ImGui::SetNextItemWidth(120);
        // No range is passed here, so a typed size reaches grid_sizing_refusal as it is: a row
        // height of 90 is refused there with a text naming the field.
        number_field(id, *value);
    }
}

void text_log_widgets(TextLogDialog& d, DialogFrame& frame) {
    LogText& s = d.log;
    log_mode_row("Log mode", s.Eachread, s.Rate);
    gap();
    // EndTable may be called only when BeginTable returned true, so it stands inside this block.
    if (ImGui::BeginTable("##columns", 2, ImGuiTableFlags_SizingFixedFit)) {
        ImGui::TableNextColumn();
        heading("What to log");
        ImGui::Checkbox("Changed values only", &s.LogChangedOnly);
        ImGui::Checkbox("Include errors", &s.LogErrors);
        ImGui::Checkbox("Errors only", &s.LogErrorsOnly);
        ImGui::Checkbox("Address", &s.LogAddress);
        ImGui::Checkbox("Date", &s.LogDate);
        ImGui::Checkbox("Use T as date/time delimiter", &s.TDelimiter);
        ImGui::Checkbox("Milliseconds", &s.LogMs);
        gap();
        heading("Column separator");
        const char* const separators[] = {"Fixed width", "Comma", "Tab"};
        // The position in separators is the stored value: 0 fixed width, 1 comma, 2 tab.
        // Reordering the names would change the meaning of stored settings; a stored value above 2
        // leaves no button marked.
        for (std::uint32_t i = 0; i < 3; ++i) {
            if (i) ImGui::SameLine();
            if (ImGui::RadioButton(separators[i], s.Delimiter == i)) s.Delimiter = i;
        }
        ImGui::TableNextColumn();
        heading("File handling");
        ImGui::Checkbox("Flush to file immediately", &s.Flush);
        ImGui::Checkbox("Append to file", &s.Append);
        ImGui::Checkbox("New log file at midnight", &s.NewLogFileAtMidnight);
        ImGui::Checkbox("Start log when file is opened", &s.AutoStart);
        gap();
        heading("Header");
        ImGui::Checkbox("Insert header", &s.InsertHeader);
        ImGui::Checkbox("Name cells in top row", &s.NameCellsInTopRow);
        ImGui::Checkbox("Poll definition", &s.PollDefinition);
        ImGui::EndTable();
    }
    gap();
    row_label("Log name", 90);
    ImGui::SetNextItemWidth(kPathWidth);
    ImGui::InputTextWithHint("##logname", "e.g. Pump station", &s.LogName);
    row_label("File name", 90);
    ImGui::SetNextItemWidth(kPathWidth);
    ImGui::InputTextWithHint("##filename", "choose a .txt file", &s.FileName);
    ImGui::SameLine();
    if (ImGui::Button("Browse\u2026")) {
        if (auto path = browse(frame, "Log", "txt")) {
            s.FileName = *path;
            // Records which path the file dialog has already asked about. Typing another name
            // later makes the two differ, so OK asks again if that name belongs to an existing
            // file.
            d.confirmed_path = *path;
        }
    }
    gap();
}

void xlsx_log_widgets(XlsxLogDialog& d, DialogFrame& frame) {
    LogExcel& s = d.log;
    log_mode_row("Log mode", s.Eachread, s.Rate);
    row_label("Stop after rows", 120);
    ImGui::SetNextItemWidth(120);
    number_field("##stop", s.StopAfter, kMinStopAfter, kMaxStopAfter);
    ImGui::Checkbox("Log changed only", &s.LogChangedOnly);
    ImGui::Checkbox("Insert header", &s.InsertHeader);
    ImGui::Checkbox("Name cells in top row", &s.NameCellsInTopRow);
    ImGui::Checkbox("Poll definition", &s.PollDefinition);
    row_label("Log name", 120);
    ImGui::InputText("##logname", &s.LogName);
    row_label("File", 120);
    ImGui::InputText("##file", &d.path);
    ImGui::SameLine();
    if (ImGui::Button("Browse")) {
        // The workbook path belongs to the dialog and not to the LogExcel record, so it is not
        // stored with the window's settings.
        if (auto path = browse(frame, "Excel workbook", "xlsx")) {
            d.path = *path;
            d.confirmed_path = *path;
        }
    }
}

// OK of Log Setup once nothing needs asking. True: the dialog closes.
bool finish_log_setup(const TextLogDialog& d, MasterApp& app) {
    WindowEntry* window = find_window(app, d.window_id);
    // The window was closed while the dialog was open: there is nothing to store into, so the
    // dialog just closes.
    if (!window) return true;
    auto opened = apply_text_log_setup(d, window->document, local_now());
    // The dialog closes even after a failure, because the settings are stored by then and only the
    // log itself did not start.
    if (!opened) show_message(app, "Log", opened.error());
    return true;
}

// Start of Excel Log Setup once nothing needs asking. True: the dialog closes.
bool finish_xlsx_start(const XlsxLogDialog& d, MasterApp& app) {
    WindowEntry* window = find_window(app, d.window_id);
    if (!window) return false;
    auto started = start_xlsx_log(d, window->document);
    // A failed start keeps the dialog open with its entries, so another path can be tried; the
    // window still has its earlier log.
    if (!started) {
        show_message(app, "Excel Log", started.error());
        return false;
    }
    return true;
}

// Works for any default-constructible state with a window_id member; the caller fills in the rest.
template <class State>
std::unique_ptr<State> state_for(std::uint32_t window_id) {
    auto state = std::make_unique<State>();
    state->window_id = window_id;
    return state;
}

}  // namespace

// Despite its name, each_read is 0 for "Each read" and 1 for "Fixed interval"; any other value
// marks neither button. The rate keeps its value while its field is hidden.
void log_mode_row(const char* label, std::uint32_t& each_read, std::uint32_t& rate) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(label);
    ImGui::SameLine();
    if (ImGui::RadioButton("Each read", each_read == 0)) each_read = 0;
    ImGui::SameLine();
    if (ImGui::RadioButton("Fixed interval", each_read == 1)) each_read = 1;
    // Tested after the buttons, so the rate field appears in the same frame in which "Fixed
    // interval" is pressed.
    if (each_read == 1) {
        ImGui::SameLine();
        ImGui::SetNextItemWidth(90);
        number_field("##rate", rate, kMinLogRate, kMaxLogRate);
        ImGui::SameLine();
        ImGui::TextUnformatted("s");
    }
}

bool page_setup_content(DialogEntry& entry, DialogFrame& frame) {
    auto* d = entry.state_as<PageSetupDialog>();
    if (!d) return true;
    page_setup_widgets(d->page);
    switch (ok_cancel_row(true, frame.enter)) {
        case DialogResult::ok:
            // Must come before the copy, so that the settings in memory and the saved ones both
            // get the settled values: a margin of 75 mm is stored as 60.
            settle_page_setup(d->page);
            frame.app.settings.page_setup = d->page;
            save_app_settings(frame.app);
            return true;
        case DialogResult::cancel: return true;
        case DialogResult::none: return false;
    }
    return false;
}

bool grid_sizing_content(DialogEntry& entry, DialogFrame& frame) {
    auto* d = entry.state_as<GridSizingDialog>();
    WindowEntry* window = d ? find_window(frame.app, d->window_id) : nullptr;
    if (!window) return false;
    grid_sizing_widgets(*d);
    switch (ok_cancel_row(true, frame.enter)) {
        case DialogResult::ok:
            // Refuses before applying, because apply_grid_sizing holds sizes to their range:
            // without this check a typed row height of 90 would silently become 80.
            if (auto refused = grid_sizing_refusal(*d)) {
                show_message(frame.app, "Grid Sizing", std::move(*refused));
                return false;
            }
            // The document's lists hold ten times the pixel size, so a row height of 18 is stored
            // as 180.
            apply_grid_sizing(*d, window->document);
            return true;
        case DialogResult::cancel: return true;
        case DialogResult::none: return false;
    }
    return false;
}

bool log_setup_content(DialogEntry& entry, DialogFrame& frame) {
    auto* d = entry.state_as<TextLogDialog>();
    if (!d) return true;
    // While the question shows, the widgets are not drawn, so the file name cannot change between
    // the question and its answer.
    if (d->confirm_replace) {
        switch (replace_question_row(d->log.FileName)) {
            case ReplaceAnswer::yes: return finish_log_setup(*d, frame.app);
            case ReplaceAnswer::no: d->confirm_replace = false; return false;
            case ReplaceAnswer::waiting: return false;
        }
    }
    text_log_widgets(*d, frame);
    // The button stands left of the || so that it is drawn in every frame, also in one where Enter
    // was pressed.
    const bool ok = ImGui::Button("OK") || frame.enter;
    ImGui::SameLine();
    // Checked before ok is acted on, so Cancel wins if both arrive in one frame.
    if (ImGui::Button("Cancel")) return true;
    if (!ok) return false;
    if (!find_window(frame.app, d->window_id)) return true;
    // With Append set this is false for any path, and the log starts without a question.
    if (replaces_existing_file(d->log.FileName, d->confirmed_path, d->log.Append)) {
        // The question is drawn from the next frame on; nothing has been stored in the window yet.
        d->confirm_replace = true;
        return false;
    }
    return finish_log_setup(*d, frame.app);
}

bool excel_log_setup_content(DialogEntry& entry, DialogFrame& frame) {
    auto* d = entry.state_as<XlsxLogDialog>();
    if (!d) return true;
    if (d->confirm_replace) {
        switch (replace_question_row(d->path)) {
            // The flag is cleared before starting because a failed start keeps the dialog open,
            // which must then show its widgets again and not the question.
            case ReplaceAnswer::yes: d->confirm_replace = false; return finish_xlsx_start(*d, frame.app);
            case ReplaceAnswer::no: d->confirm_replace = false; return false;
            case ReplaceAnswer::waiting: return false;
        }
    }
    xlsx_log_widgets(*d, frame);
    const bool start = ImGui::Button("Start") || frame.enter;
    ImGui::SameLine();
    if (ImGui::Button("Cancel")) return true;
    if (!start || !find_window(frame.app, d->window_id)) return false;
    // Passes false for append: this dialog has no append choice, so an existing workbook would be
    // replaced.
    if (replaces_existing_file(d->path, d->confirmed_path, false)) {
        d->confirm_replace = true;
        return false;
    }
    return finish_xlsx_start(*d, frame.app);
}

void execute_setup_command(MasterApp& app, Action command) {
    // Handled before the window lookup because page setup belongs to the application settings and
    // must open without an active window.
    if (command.code == Action::PageSetup) {
        auto state = std::make_unique<PageSetupDialog>();
        state->page = app.settings.page_setup;
        push_dialog(app, DialogEntry(DialogKind::PageSetup, std::move(state)));
        return;
    }
    WindowEntry* window = active_window_entry(app);
    if (!window) return;
    PollDocument& doc = window->document;
    switch (command.code) {
        case Action::Log: {
            auto state = state_for<TextLogDialog>(window->id);
            // A copy, so Cancel leaves the window's own settings untouched.
            state->log = doc.window.log_text;
            push_dialog(app, DialogEntry(DialogKind::LogSetup, std::move(state)));
            break;
        }
        case Action::LogOff:
            // A log that lost lines says so as it closes.
            if (auto closed = close_text_log(doc); !closed) show_message(app, "Log", closed.error());
            break;
        case Action::ExcelLog: {
            const std::uint8_t function = doc.window.table.function;
            // Only opening the dialog depends on the function code; ExcelLogOff below finishes a
            // log whatever the code is now.
            if (function < 1 || function > 4) {
                show_message(app, "Excel Log", message_text("V-17"));
                break;
            }
            auto state = state_for<XlsxLogDialog>(window->id);
            state->log = doc.window.log_excel;
            push_dialog(app, DialogEntry(DialogKind::ExcelLogSetup, std::move(state)));
            break;
        }
        case Action::ExcelLogOff: finish_xlsx_log(doc.xlsx_log); break;
        case Action::GridSizing:
            // open_grid_sizing sets the window id itself, so state_for is not needed here.
            push_dialog(app, DialogEntry(DialogKind::GridSizing,
                                         std::make_unique<GridSizingDialog>(open_grid_sizing(doc.window, window->id))));
            break;
        default: break;
    }
}

}  // namespace kestrix
