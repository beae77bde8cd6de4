#include "app/master_dialogs/dialog_host.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <variant>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "app/master_app/reused_windows.h"
#include "app/master_app/style.h"
#include "app/master_dialogs/enter_value_window.h"
#include "app/master_dialogs/message_box.h"
#include "app/master_dialogs/strings_window.h"

namespace kestrix {

namespace {

// The Enter target, per ImGui context: the identity of the window that received this
// frame's Enter press, 0 for none. Written by the host only.
struct EnterTarget {
    const ImGuiContext* context = nullptr;
    ImGuiID window = 0;
};
EnterTarget g_enter_target;

void set_enter_target(ImGuiID window) { g_enter_target = {ImGui::GetCurrentContext(), window}; }

ImGuiID enter_target() { return g_enter_target.context == ImGui::GetCurrentContext() ? g_enter_target.window : 0; }

// How a kind's window looks besides its placement.
struct KindWindow {
    bool centred = false;       // anchored at the centre of the screen, not movable
    bool close_button = true;
    bool fixed = true;          // not collapsible
    bool no_resize = false;
};

KindWindow kind_window(DialogKind kind) {
    switch (kind) {
        case DialogKind::MessageBox:
        case DialogKind::OverwriteOld: return {true, false, true, true};
        case DialogKind::Hint:
        case DialogKind::SaveChanges: return {false, false, true, false};
        case DialogKind::Definition: return {false, true, true, true};
        case DialogKind::TestCenter:
        case DialogKind::AddressScan:
        case DialogKind::SlaveScan:
        case DialogKind::Traffic:
        case DialogKind::Chart:
        case DialogKind::Strings: return {false, true, false, false};
        default: return {};
    }
}

// The identity the Enter target holds for an entry: its window's, except for message
// boxes and hints, which take the press through their flag instead.
std::string enter_identity(const DialogEntry& entry) {
    if (entry.kind == DialogKind::MessageBox || entry.kind == DialogKind::Hint)
        return "###kind" + std::to_string(dialog_kind_code(entry.kind));
    return dialog_identity(entry);
}

// Boxes and questions: they stay in front of every entry opened before them.
bool is_box(DialogKind kind) {
    return kind == DialogKind::MessageBox || kind == DialogKind::Hint || kind == DialogKind::SaveChanges ||
           kind == DialogKind::OverwriteOld;
}

// An entry's window as the toolkit knows it, when it was shown in this frame or the last.
ImGuiWindow* shown_window(const DialogEntry& entry) {
    if (!entry.window_drawn) return nullptr;  // a window under its identity is a closed entry's
    ImGuiWindow* w = ImGui::FindWindowByID(ImHashStr(dialog_identity(entry).c_str()));
    return w && (w->Active || w->WasActive) ? w : nullptr;
}

// The word of an entry's group of kinds in its window identity.
const char* identity_word(DialogKind kind) {
    switch (kind) {
        case DialogKind::MessageBox: return "msg";
        case DialogKind::Hint: return "hint";
        case DialogKind::SaveChanges: return "save";
        default: return "dlg";
    }
}

// Gives each entry without a window number the lowest one that no other entry of its
// group in the list holds.
void number_windows(std::vector<DialogEntry>& entries) {
    for (DialogEntry& e : entries) {
        if (e.window_number != 0) continue;
        const std::string_view word = identity_word(e.kind);
        std::vector<std::uint32_t> taken;
        for (const DialogEntry& other : entries)
            if (other.window_number != 0 && identity_word(other.kind) == word) taken.push_back(other.window_number);
        e.window_number = lowest_free_number(std::move(taken));
    }
}

// Before the first Begin of an entry's window: a window left under its identity by a
// closed entry starts over (start_window_over).
void prepare_entry_window(const DialogEntry& entry, const std::string& name) {
    if (!entry.window_drawn) start_window_over(name);
}

// Popups, menus and tooltips: always above every window.
bool is_popup_layer(const ImGuiWindow* w) {
    return (w->Flags & (ImGuiWindowFlags_Popup | ImGuiWindowFlags_ChildMenu | ImGuiWindowFlags_Tooltip)) != 0;
}

// While a box waits for its answer: a window over the whole screen, just below the box,
// that shows nothing and takes the pointer, the clicks and the wheel from every window
// behind it (the poll windows, the bars and menus, the other dialogs).
constexpr const char* kShieldName = "##held-behind-box";

bool is_shield(const ImGuiWindow* w) { return w->ID == ImHashStr(kShieldName); }

// The window whose content began this one (a dialog asking a question in a window of its
// own, as a scan does before it closes); null for a window begun on its own.
const ImGuiWindow* asker_of(const ImGuiWindow* w) {
    return w->ParentWindowInBeginStack ? w->ParentWindowInBeginStack->RootWindow : nullptr;
}

// The window a dialog's content began of its own, shown in this frame or the last; null
// when it has none.
ImGuiWindow* question_window(const ImGuiWindow* dialog) {
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
        if (asker_of(w) == dialog && !(w->Flags & ImGuiWindowFlags_ChildWindow) && !is_popup_layer(w) && (w->Active || w->WasActive))
            return w;
    }
    return nullptr;
}

// Keeps the stacking a user of modeless dialogs expects, as ImGui lets a click bring any
// window in front: every entry's window above every other window (the poll windows),
// in the order the user left them, except that a box stays in front of every entry
// opened before it (the dialog that opened it among them); popups stay on top.
void keep_dialogs_in_front(const std::vector<DialogEntry>& entries) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    struct Shown {
        ImGuiWindow* window;
        int display;
        std::uint32_t push_number;
        bool box;
    };
    std::vector<Shown> shown;
    for (const DialogEntry& e : entries) {
        if (ImGuiWindow* w = shown_window(e)) shown.push_back({w, ImGui::FindWindowDisplayIndex(w), e.push_number, is_box(e.kind)});
    }
    if (shown.empty()) return;
    std::ranges::sort(shown, {}, &Shown::display);
    std::vector<Shown> wanted = shown;
    std::vector<Shown> boxes;
    for (const Shown& s : shown)
        if (s.box) boxes.push_back(s);
    std::ranges::sort(boxes, {}, &Shown::push_number);
    for (const Shown& box : boxes) {
        auto at = std::ranges::find(wanted, box.window, &Shown::window);
        const auto older_above = std::find_if(wanted.rbegin(), wanted.rend(), [&](const Shown& s) { return s.push_number < box.push_number; });
        if (older_above == wanted.rend() || older_above.base() <= at) continue;  // already in front of them
        const Shown moved = *at;
        const auto insert_after = older_above.base() - wanted.begin();  // index just past the older one
        wanted.erase(at);
        wanted.insert(wanted.begin() + (insert_after - 1), moved);
    }
    // A window that a dialog's content begins (the question a scan asks before it
    // closes) belongs in front of that dialog, as a box does.
    const auto asked_by_dialog = [&](const ImGuiWindow* w) {
        const ImGuiWindow* asker = asker_of(w);
        return asker && std::ranges::find(shown, asker, &Shown::window) != shown.end();
    };
    bool covered = false;  // another window (a poll window) stands above a dialog
    for (int i = shown.front().display + 1; i < g.Windows.Size && !covered; ++i) {
        const ImGuiWindow* w = g.Windows[i];
        if ((w->Flags & ImGuiWindowFlags_ChildWindow) || !(w->Active || w->WasActive) || w->IsFallbackWindow || is_popup_layer(w) ||
            asked_by_dialog(w) || is_shield(w))
            continue;
        covered = std::ranges::find(shown, w, &Shown::window) == shown.end();
    }
    const bool reordered = !std::ranges::equal(wanted, shown, {}, &Shown::window, &Shown::window);
    if (!covered && !reordered) return;
    for (const Shown& s : wanted) ImGui::BringWindowToDisplayFront(s.window);
    std::vector<ImGuiWindow*> on_top;
    for (ImGuiWindow* w : g.Windows)
        if ((w->Active || w->WasActive) && !(w->Flags & ImGuiWindowFlags_ChildWindow) && asked_by_dialog(w)) on_top.push_back(w);
    for (ImGuiWindow* w : g.Windows)
        if ((w->Active || w->WasActive) && is_popup_layer(w) && !(w->Flags & ImGuiWindowFlags_ChildWindow)) on_top.push_back(w);
    for (ImGuiWindow* w : on_top) ImGui::BringWindowToDisplayFront(w);
}

// The box that waits for its answer, as the user sees it: a box's window, or the question
// an asking dialog shows in a window of its own (null until it has been drawn).
ImGuiWindow* waiting_window(const DialogEntry& entry) {
    ImGuiWindow* w = shown_window(entry);
    return w && entry.state && entry.state->asks() ? question_window(w) : w;
}

// While a box waits: the shield over the screen (see kShieldName), drawn once a frame
// before the entries.
void draw_shield() {
    const ImGuiViewport* v = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(v->Pos, ImGuiCond_Always);
    ImGui::SetNextWindowSize(v->Size, ImGuiCond_Always);
    ImGui::Begin(kShieldName, nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoFocusOnAppearing |
                     ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollWithMouse);
    ImGui::End();
}

// While a box waits: it stays in front with the shield right below it (an asking dialog's
// own window comes just below the shield, in front of the other dialogs), no popup of the
// windows behind stays open, and the box keeps the keyboard focus (a click on the shield
// takes it).
void hold_behind_waiting_box(const std::vector<DialogEntry>& entries) {
    const std::optional<std::size_t> waiting = waiting_box(entries);
    if (!waiting) return;
    ImGuiWindow* shield = ImGui::FindWindowByName(kShieldName);
    ImGuiWindow* dialog = shown_window(entries[*waiting]);
    ImGuiWindow* box = waiting_window(entries[*waiting]);
    if (dialog && dialog != box) ImGui::BringWindowToDisplayFront(dialog);
    if (shield) ImGui::BringWindowToDisplayFront(shield);
    if (!box) return;  // it opens in front of everything in this frame
    ImGui::BringWindowToDisplayFront(box);
    ImGui::ClosePopupsOverWindow(box, false);
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    if (!g.NavWindow || g.NavWindow->RootWindow != box) ImGui::FocusWindow(box);
}

// Keyboard focus among the controls of the dialogs: Tab and Shift+Tab go from control to
// control in the order they are drawn, through the scrolled lists inside a dialog too
// (their child windows share the dialog's navigation, see begin_dialog_child), and Space
// presses the control that holds the focus when it is not a text field.
//
// The toolkit tabs only through items marked inputable, and starts again at the first one
// when no item is active (a check box or a button that holds the focus is never active):
// the host marks every control of a dialog inputable while the content runs, and turns a
// forward Tab from a control the user focused (by Tab or by a click) into a step from
// that control. That control must have been drawn in the last frame; otherwise the
// toolkit's own start at the first control stands. Its focus ring shows from the Tab on
// until the pointer is clicked.
struct FocusMemory {
    const ImGuiContext* context = nullptr;
    ImGuiID nav_id = 0;   // the focused control at the end of the host's last run
    bool alive = false;   // and whether it was drawn then
    bool by_keys = false;  // the focus came with Tab, no click since
};
FocusMemory g_focus;

// Whether the window belongs to one of the dialogs (a dialog's window or a child inside).
bool in_dialog(const ImGuiWindow* w, const std::vector<DialogEntry>& entries) {
    if (!w) return false;
    // A question a dialog asks in a window of its own belongs to that dialog.
    const ImGuiWindow* asker = asker_of(w->RootWindow);
    for (const DialogEntry& e : entries)
        if (const ImGuiWindow* shown = shown_window(e); shown && (w->RootWindow == shown || asker == shown)) return true;
    return false;
}

void steer_tab_and_space(const std::vector<DialogEntry>& entries, FrameInput& input) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    if (g_focus.context != &g) g_focus = {&g};
    const ImGuiIO& io = ImGui::GetIO();
    if (std::ranges::any_of(io.MouseClicked, [](bool clicked) { return clicked; })) g_focus.by_keys = false;
    if (!in_dialog(g.NavWindow, entries)) {
        g_focus.by_keys = false;
        return;
    }
    const bool tabbing = g.NavMoveScoringItems && (g.NavMoveFlags & ImGuiNavMoveFlags_Tabbing) &&
                         !(g.NavMoveFlags & ImGuiNavMoveFlags_FocusApi);
    if (tabbing) {
        // The focused control was drawn in the last frame: the host saw it focused and
        // drawn then, or the last step found it there and was applied as this frame
        // began (a Tab held down repeats in the frame right after its step).
        const bool drawn = (g_focus.nav_id == g.NavId && g_focus.alive) || g.NavJustMovedToId == g.NavId;
        const bool focused = drawn && (g_focus.by_keys || g.LastActiveId == g.NavId);
        if (g.NavTabbingDir == 0 && g.NavId != 0 && focused) {
            g.NavTabbingDir = +1;
            g.NavTabbingCounter = -1;
        }
        g_focus.by_keys = true;
    }
    if (!g_focus.by_keys) return;
    g.NavDisableHighlight = false;
    g.NavDisableMouseHover = true;
    // Space presses the focused check box, radio button, combo box or button (a text field
    // takes it as a character).
    if (g.NavId != 0 && g.ActiveId == 0 && !io.WantTextInput && consume_shortcut(input, Modifiers::none(), Key::Space))
        ImGui::ActivateItem(g.NavId);
}

void remember_focus() {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    if (g_focus.context != &g) g_focus = {&g};
    g_focus.nav_id = g.NavId;
    g_focus.alive = g.NavIdIsAlive;
}

}  // namespace

std::optional<std::size_t> front_dialog(const std::vector<DialogEntry>& entries) {
    // A box that waits for its answer is kept in front of the others.
    if (const auto waiting = waiting_box(entries)) return waiting;
    std::optional<std::size_t> front;
    int front_display = -1;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Not shown yet: it opens in front of everything shown.
        const ImGuiWindow* w = ImGui::GetCurrentContext() ? shown_window(entries[i]) : nullptr;
        const int display = w ? ImGui::FindWindowDisplayIndex(const_cast<ImGuiWindow*>(w)) : INT_MAX;
        if (display >= front_display) {
            front = i;
            front_display = display;
        }
    }
    return front;
}

std::optional<std::size_t> waiting_box(const std::vector<DialogEntry>& entries) {
    for (std::size_t i = entries.size(); i-- > 0;)
        if (is_box(entries[i].kind) || (entries[i].state && entries[i].state->asks())) return i;
    return std::nullopt;
}

void hold_input_for_waiting_box(const std::vector<DialogEntry>& entries, FrameInput& input) {
    if (!waiting_box(entries)) return;
    static constexpr std::array kBoxKeys{Key::Enter, Key::Escape, Key::Tab,  Key::Space,
                                         Key::Up,    Key::Down,   Key::Left, Key::Right};
    std::erase_if(input.events, [](const InputEvent& event) {
        // Typed text stays: it reaches only the text field that has the keyboard, which
        // can only be the box's own (the keyboard shortcuts list's filter).
        if (std::holds_alternative<TextEvent>(event)) return false;
        const auto* key = std::get_if<KeyEvent>(&event);
        if (!key) return true;  // copy, cut, paste
        const Modifiers& m = key->modifiers;
        return m.alt || m.ctrl || m.command || m.mac_cmd || std::ranges::find(kBoxKeys, key->key) == kBoxKeys.end();
    });
    input.dropped_files.clear();
}

namespace {

// The window of the text field that held the keyboard as the frame began (it may have
// finished its edit since, on this very Enter); null when none did.
const ImGuiWindow* keyboard_field_window() {
    const ImGuiContext* g = ImGui::GetCurrentContext();
    if (!g || !g->IO.WantTextInput || !g->ActiveIdPreviousFrameWindow) return nullptr;
    return g->ActiveIdPreviousFrameWindow->RootWindow;
}

// Whether that field is a multi-line one: Enter starts a new line in it, except in a box,
// whose text the user may select and copy but not edit.
bool keyboard_field_takes_new_lines(const std::vector<DialogEntry>& entries, std::optional<std::size_t> front) {
    const ImGuiContext* g = ImGui::GetCurrentContext();
    if (!keyboard_field_window() || !front || is_box(entries[*front].kind)) return false;
    const ImGuiInputTextState& field = g->InputTextState;
    return field.ID == g->ActiveIdPreviousFrame && !field.Stb.single_line;
}

}  // namespace

bool field_outside_front_dialog(const std::vector<DialogEntry>& entries) {
    const ImGuiWindow* field = keyboard_field_window();
    if (!field) return false;
    const std::optional<std::size_t> front = front_dialog(entries);
    return !front || shown_window(entries[*front]) != field;
}

DialogReplyRoutine dialog_reply_routine(DialogKind kind) { return dialog_kind_row(kind).on_reply; }

std::string dialog_title(const DialogEntry& entry) {
    std::string title = entry.state ? entry.state->title() : std::string();
    if (title.empty()) title = std::string(dialog_kind_row(entry.kind).title);
    return title;
}

std::string dialog_title(const MasterApp& app, const DialogEntry& entry) {
    if (entry.kind == DialogKind::Strings) return strings_view_title(app, entry);
    return dialog_title(entry);
}

std::optional<ImVec2> resizable_default_size(DialogKind kind) {
    switch (kind) {
        case DialogKind::Function: return ImVec2(420, 0);
        case DialogKind::TestCenter:
        case DialogKind::AddressScan: return ImVec2(520, 0);
        case DialogKind::SlaveScan: return ImVec2(420, 0);
        case DialogKind::Traffic: return ImVec2(560, 320);
        case DialogKind::Chart: return ImVec2(640, 400);
        case DialogKind::Strings: return ImVec2(420, 0);
        default: return std::nullopt;
    }
}

std::string dialog_identity(const DialogEntry& entry) {
    // Open entries of one group never share a number: two boxes with one text are two
    // windows.
    return "###" + std::string(identity_word(entry.kind)) + std::to_string(entry.window_number);
}

// The whole content area of the application window: the dialog placement keeps
// its own room for the menu bar and toolbar, so the menu bar's work-area offset
// must not count twice.
DrawArea gui_draw_area() {
    const ImGuiViewport* v = ImGui::GetMainViewport();
    return DrawArea{v->Pos.x, v->Pos.y, v->Pos.x + v->Size.x, v->Pos.y + v->Size.y};
}

namespace {

// Set on a resizable dialog's window once the user has sized it by hand.
const ImGuiID kUserSizedKey = ImHashStr("##user-sized");

}  // namespace

bool dialog_window(const std::string& title, std::string_view identity, bool* open, ImGuiWindowFlags flags,
                   ImVec2 min_size) {
    const DialogPlacement p = dialog_placement(gui_draw_area(), title);
    ImGui::SetNextWindowPos(ImVec2(p.x, p.y), ImGuiCond_Appearing);
    const float title_width = title_bar_width(title, open != nullptr, !(flags & ImGuiWindowFlags_NoCollapse));
    next_window_size_limits(ImVec2(std::max(min_size.x, title_width), min_size.y),
                            ImVec2(std::max(p.max_x - p.min_x, 1.0f), std::max(p.max_height, 1.0f)));
    const std::string name = title + std::string(identity);
    // A resizable window fits its content as it changes, as the others do, until the
    // user sizes it by hand; from then on its size is the user's.
    const bool resizable = !(flags & (ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoResize));
    ImGuiWindow* known = resizable ? ImGui::FindWindowByName(name.c_str()) : nullptr;
    // A window that appears again takes the toolkit's first-frames fit, as a new one.
    if (known && known->WasActive && !known->StateStorage.GetBool(kUserSizedKey)) fit_when_content_changes(known);
    const bool shown = ImGui::Begin(name.c_str(), open, flags);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (resizable && window_sized_by_hand(window)) window->StateStorage.SetBool(kUserSizedKey, true);
    if (resizable && !window->StateStorage.GetBool(kUserSizedKey)) {
        // While the window fits its content, items of the default width must not take a
        // share of the window's width (they would widen it frame by frame): they get the
        // fixed default width the toolkit gives them in auto-resized windows.
        window->ItemWidthDefault = window->DC.ItemWidth = std::floor(ImGui::GetFontSize() * 16.0f);
    }
    // Moved or sized outside the area: brought back in.
    const ImVec2 pos = ImGui::GetWindowPos();
    const ImVec2 size = ImGui::GetWindowSize();
    const float x = std::clamp(pos.x, p.min_x, std::max(p.min_x, p.max_x - size.x));
    const float y = std::clamp(pos.y, p.min_y, std::max(p.min_y, p.max_y - size.y));
    if (x != pos.x || y != pos.y) ImGui::SetWindowPos(ImVec2(x, y));
    return shown;
}

bool dialog_fits_content() {
    const ImGuiWindow* window = ImGui::GetCurrentWindowRead();
    return window && window->RootWindow && !window->RootWindow->StateStorage.GetBool(kUserSizedKey);
}

float dialog_max_height() { return dialog_placement(gui_draw_area(), "").max_height; }

float dialog_max_height_in_place() {
    const DialogPlacement p = dialog_placement(gui_draw_area(), "");
    const ImGuiWindow* window = ImGui::GetCurrentWindowRead();
    if (!window || !window->RootWindow) return p.max_height;
    return std::min(p.max_height, p.max_y - window->RootWindow->Pos.y);
}

bool is_enter_target() {
    const ImGuiWindow* window = ImGui::GetCurrentWindowRead();
    if (!window) return false;
    const ImGuiID target = enter_target();
    return target != 0 && window->RootWindow && window->RootWindow->ID == target;
}

bool default_button(const char* label) {
    const bool clicked = ImGui::Button(label);
    return clicked || is_enter_target();
}

namespace {

enum class Caret : std::uint8_t { keep, at_end, select_all };

int place_caret(ImGuiInputTextCallbackData* data) {
    auto* caret = static_cast<Caret*>(data->UserData);
    if (*caret == Caret::keep) return 0;
    data->CursorPos = data->SelectionEnd = data->BufTextLen;
    data->SelectionStart = *caret == Caret::select_all ? 0 : data->BufTextLen;
    *caret = Caret::keep;
    return 0;
}

}  // namespace

bool first_text_field(const char* label, std::string& text, bool& focused, bool& typed) {
    bool changed = false;
    Caret caret = Caret::keep;
    if (!focused) {
        ImGui::SetKeyboardFocusHere();
        // What was typed since the dialog opened, while no text field held the keyboard.
        ImGuiIO& io = ImGui::GetIO();
        if (!io.WantTextInput && !io.InputQueueCharacters.empty()) {
            std::string chars(static_cast<std::size_t>(io.InputQueueCharacters.Size) * 4 + 1, '\0');
            const int n = ImTextStrToUtf8(chars.data(), static_cast<int>(chars.size()), io.InputQueueCharacters.begin(),
                                          io.InputQueueCharacters.end());
            chars.resize(static_cast<std::size_t>(n));
            io.InputQueueCharacters.resize(0);
            text = typed ? text + chars : chars;
            typed = true;
            changed = true;
        }
        caret = typed ? Caret::at_end : Caret::select_all;
    }
    changed = ImGui::InputText(label, &text, ImGuiInputTextFlags_CallbackAlways, place_caret, &caret) || changed;
    if (ImGui::IsItemActive()) focused = true;
    return changed;
}

void row_label(const char* label, float width) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(label);
    ImGui::SameLine(width);
}

bool number_field(const char* id, float& value, const char* format) {
    return ImGui::InputScalar(id, ImGuiDataType_Float, &value, nullptr, nullptr, format);
}

bool number_field(const char* id, double& value, const char* format) {
    return ImGui::InputScalar(id, ImGuiDataType_Double, &value, nullptr, nullptr, format);
}

bool number_field(const char* id, std::uint32_t& value) {
    // Read wider than the value, so that a typed minus sign never wraps round.
    std::int64_t wide = value;
    if (!ImGui::InputScalar(id, ImGuiDataType_S64, &wide, nullptr, nullptr, "%lld")) return false;
    value = static_cast<std::uint32_t>(std::clamp<std::int64_t>(wide, 0, UINT32_MAX));
    return true;
}

bool number_field(const char* id, int& value) {
    std::int64_t wide = value;
    if (!ImGui::InputScalar(id, ImGuiDataType_S64, &wide, nullptr, nullptr, "%lld")) return false;
    value = static_cast<int>(std::clamp<std::int64_t>(wide, 0, INT_MAX));
    return true;
}

namespace {

template <class T, class... Format>
bool number_field_held(const char* id, T& value, T lo, T hi, Format... format) {
    value = std::clamp(value, lo, hi);
    const bool changed = number_field(id, value, format...);
    value = std::clamp(value, lo, hi);
    return changed;
}

}  // namespace

bool number_field(const char* id, float& value, float lo, float hi, const char* format) {
    return number_field_held(id, value, lo, hi, format);
}

bool number_field(const char* id, std::uint32_t& value, std::uint32_t lo, std::uint32_t hi) {
    return number_field_held(id, value, lo, hi);
}

bool number_field(const char* id, int& value, int lo, int hi) { return number_field_held(id, value, lo, hi); }

std::optional<std::size_t> choice_list(const char* id, const char* preview, std::size_t count,
                                       const std::function<std::string(std::size_t)>& name,
                                       std::optional<std::size_t> current, ImGuiComboFlags flags) {
    if (!ImGui::BeginCombo(id, preview, flags)) return std::nullopt;
    std::optional<std::size_t> picked;
    for (std::size_t i = 0; i < count; ++i) {
        // Entries may share a text (two saved lines alike): each has an identity of its own.
        ImGui::PushID(static_cast<int>(i));
        const bool selected = current == i;
        if (ImGui::Selectable(name(i).c_str(), selected)) picked = i;
        // ImGui highlights the first entry of a list opened from the keyboard unless told.
        if (selected) ImGui::SetItemDefaultFocus();
        ImGui::PopID();
    }
    ImGui::EndCombo();
    return picked;
}

bool begin_dialog_child(const char* id, ImVec2 size, bool border, ImGuiWindowFlags flags) {
    // Navigation (and with it Tab) crosses into a flattened child as into a part of the
    // window around it.
    return ImGui::BeginChild(id, size, border, flags | ImGuiWindowFlags_NavFlattened);
}

void end_pointer_list_focus() {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    if (g.NavId != 0 && g.NavWindow == ImGui::GetCurrentWindow()) ImGui::SetNavID(0, g.NavLayer, 0, ImRect());
}

void show_dialogs(MasterApp& app, GuiContext& gui) {
    std::vector<DialogEntry> entries = std::exchange(app.dialogs, {});
    set_enter_target(0);
    number_windows(entries);
    std::vector<DialogEntry> kept;
    if (!entries.empty()) {
        // A click may have brought a poll window, or a dialog, in front since the last frame.
        keep_dialogs_in_front(entries);
        // A box that waits for its answer holds the windows behind it.
        if (waiting_box(entries)) draw_shield();
        hold_behind_waiting_box(entries);
        // The frame's plain Enter press belongs to the entry in front, the one the user
        // sees; with a popup open it is left to the popup, and to a text field that holds
        // the keyboard outside that entry (it finishes the field's edit) or that takes new
        // lines.
        const bool popup_open = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
        const std::optional<std::size_t> front = front_dialog(entries);
        const bool enter = !popup_open && !field_outside_front_dialog(entries) &&
                           !keyboard_field_takes_new_lines(entries, front) &&
                           consume_shortcut(gui.input, Modifiers::none(), Key::Enter);
        if (!popup_open) steer_tab_and_space(entries, gui.input);
        const ImGuiViewport* viewport = ImGui::GetMainViewport();
        const ImVec2 centre(viewport->Pos.x + viewport->Size.x * 0.5f, viewport->Pos.y + viewport->Size.y * 0.5f);
        kept.reserve(entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            DialogEntry& entry = entries[i];
            const bool last = i + 1 == entries.size();
            // An Enter Value dialog whose window or row is gone closes unseen.
            if (entry.kind == DialogKind::EnterValue && !enter_value_target_exists(app, entry)) continue;
            const std::string identity = dialog_identity(entry);
            const bool takes_enter = enter && front == i;
            if (takes_enter) set_enter_target(ImHashStr(enter_identity(entry).c_str()));

            const KindWindow look = kind_window(entry.kind);
            ImGuiWindowFlags flags = ImGuiWindowFlags_NoSavedSettings;
            if (look.fixed) flags |= ImGuiWindowFlags_NoCollapse;
            const std::optional<ImVec2> default_size = resizable_default_size(entry.kind);
            if (default_size) {
                ImGui::SetNextWindowSize(*default_size, ImGuiCond_Appearing);
            } else {
                // Dialogs fit their content as it changes (rows that come and go with a
                // choice); the content scrolls beyond the area's height.
                flags |= ImGuiWindowFlags_AlwaysAutoResize;
            }
            if (look.no_resize) flags |= ImGuiWindowFlags_NoResize;
            bool open = true;
            bool* open_flag = look.close_button ? &open : nullptr;
            const std::string title = dialog_title(app, entry);
            prepare_entry_window(entry, title + identity);
            bool shown = false;
            if (look.centred) {
                ImGui::SetNextWindowPos(centre, ImGuiCond_Always, ImVec2(0.5f, 0.5f));
                next_window_size_limits(ImVec2(title_bar_width(title, open_flag != nullptr, false), 0), viewport->Size);
                flags |= ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_AlwaysAutoResize;
                shown = ImGui::Begin((title + identity).c_str(), open_flag, flags);
            } else {
                shown = dialog_window(title, identity, open_flag, flags, default_size.value_or(ImVec2(0, 0)));
            }
            if (ImGui::IsWindowAppearing()) ImGui::SetWindowFocus();
            entry.window_drawn = true;
            DialogFrame frame{app, gui, last, false, &open};
            frame.enter = takes_enter;
            bool close = false;
            if (shown) {
                // Every control of a dialog takes the focus by Tab, not only its text fields.
                ImGui::PushItemFlag(ImGuiItemFlags_Inputable, true);
                close = dialog_kind_row(entry.kind).content(entry, frame);
                ImGui::PopItemFlag();
            }
            ImGui::End();
            if (open && !close) kept.push_back(std::move(entry));
        }
    }
    // Entries pushed while the host ran come after the kept ones.
    for (DialogEntry& pushed : app.dialogs) kept.push_back(std::move(pushed));
    app.dialogs = std::move(kept);
    // An entry waiting for a dialog that is no longer open opens now, in front of all.
    std::erase_if(app.dialogs_after_close, [&](EntryAfterClose& waiting) {
        if (std::ranges::find(app.dialogs, waiting.after_push_number, &DialogEntry::push_number) != app.dialogs.end())
            return false;
        // Hints turned off, or this one silenced, while it waited: it never opens.
        const auto* hint = waiting.entry.state_as<HintState>();
        if (hint && !hint_allowed(app.settings, hint->hint_id)) return true;
        push_dialog(app, std::move(waiting.entry));
        return true;
    });
    number_windows(app.dialogs);
    // A field that took the keyboard in this frame brought its dialog in front.
    keep_dialogs_in_front(app.dialogs);
    hold_behind_waiting_box(app.dialogs);
    remember_focus();
}

}  // namespace kestrix
