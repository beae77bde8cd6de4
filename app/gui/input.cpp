/*
 * Edits the frame's event list and ImGui's key state together, so that a key press or typed text
 * has one taker. The consume functions remove the first matching press and hide it from widgets.
 * Typed text is either taken as the start of a cell value or handed to ImGui once per frame, so a
 * taker has to run before the hand-over. While a popup is open, its navigation keys leave the list
 * and are handled through ImGui's state instead. The remaining code judges key changes and
 * clipboard chords without touching either.
 */
#include "app/gui/input.h"

#include <algorithm>
#include <array>
#include <cfloat>

#include <imgui.h>
#include <imgui_internal.h>

namespace kestrix {

namespace {

// Indexed by the numeric value of Key, so the order must follow the enum; the first entry is the
// empty name.
constexpr std::array<std::string_view, kKeyCount> kKeyNames = {
    "",
    "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
    "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z",
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9",
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12",
    "Up", "Down", "Left", "Right", "Home", "End", "PageUp", "PageDown",
    "Tab", "Enter", "Escape", "Space", "Backspace", "Delete", "Insert",
    "Minus", "Plus", "Equals", "Comma", "Period", "Slash", "Semicolon", "Quote", "Backtick", "Backslash",
    "OpenBracket", "CloseBracket",
};

// Either the key's meaning in the current layout or its physical place is enough.
bool key_matches(const KeyEvent& e, Key key) { return e.key == key || e.physical == key; }

// A consumed press must not reach the widgets drawn later in the frame: ImGui sees a
// press when the key's down duration is 0, so a tiny positive one hides it (and a held
// key does not count as pressed again in the next frame).
void hide_from_widgets(int imgui_key) {
    if (!ImGui::GetCurrentContext()) return;
    ImGuiIO& io = ImGui::GetIO();
    if (imgui_key < 0 || imgui_key >= static_cast<int>(IM_ARRAYSIZE(io.KeysDownDuration))) return;
    if (io.KeysDownDuration[imgui_key] == 0.0f) io.KeysDownDuration[imgui_key] = FLT_MIN;
}

// Removes the event at i; a key press with Alt or Ctrl also takes the text it typed (the
// text event right after it).
void remove_key_event(FrameInput& input, std::size_t i) {
    // A copy, since the erasures below would leave a reference into the list dangling.
    const KeyEvent e = std::get<KeyEvent>(input.events[i]);
    hide_from_widgets(e.imgui_key);
    auto next = input.events.begin() + static_cast<std::ptrdiff_t>(i) + 1;
    if ((e.modifiers.alt || e.modifiers.ctrl) && next != input.events.end() && std::holds_alternative<TextEvent>(*next)) {
        // The later event goes first, so that index i still names the key event afterwards.
        input.events.erase(next);
    }
    input.events.erase(input.events.begin() + static_cast<std::ptrdiff_t>(i));
}

// Judges only ctrl, command and mac_cmd; callers compare alt and shift themselves. A pattern with
// command alone accepts an event that also has ctrl, while a pattern with none of the three
// refuses any event with ctrl or command.
bool command_fits(const Modifiers& p, const Modifiers& e) {
    if (p.mac_cmd) return e.mac_cmd && e.ctrl == p.ctrl;
    if (p.ctrl) return e.ctrl && (!p.command || e.command);
    if (p.command) return e.command;
    return !e.ctrl && !e.command;
}

}  // namespace

std::string_view key_name(Key key) {
    const auto i = static_cast<std::size_t>(key);
    return i < kKeyNames.size() ? kKeyNames[i] : std::string_view();
}

bool consume_shortcut(FrameInput& input, Modifiers pattern, Key key) {
    for (std::size_t i = 0; i < input.events.size(); ++i) {
        const auto* e = std::get_if<KeyEvent>(&input.events[i]);
        // Auto-repeats are passed over, so holding a shortcut's keys down triggers it once.
        if (!e || !e->pressed || e->repeat || !key_matches(*e, key)) continue;
        if (e->modifiers.alt != pattern.alt || e->modifiers.shift != pattern.shift) continue;
        if (!command_fits(pattern, e->modifiers)) continue;
        remove_key_event(input, i);
        return true;
    }
    return false;
}

bool consume_nav_key(FrameInput& input, Modifiers pattern, Key key) {
    for (std::size_t i = 0; i < input.events.size(); ++i) {
        const auto* e = std::get_if<KeyEvent>(&input.events[i]);
        // Unlike consume_shortcut this accepts repeats, so a held arrow key keeps moving.
        if (!e || !e->pressed || !key_matches(*e, key)) continue;
        if (e->modifiers.alt != pattern.alt || e->modifiers.shift != pattern.shift) continue;
        const bool fits = pattern.ctrl ? e->modifiers.ctrl : (!e->modifiers.ctrl && !e->modifiers.command);
        if (!fits) continue;
        remove_key_event(input, i);
        return true;
    }
    return false;
}

void deliver_text_input(FrameInput& input) {
    if (input.text_delivered) return;
    // Set even when there is no ImGui context, so a second call in the frame never types the text
    // twice.
    input.text_delivered = true;
    if (!ImGui::GetCurrentContext()) return;
    ImGuiIO& io = ImGui::GetIO();
    for (const InputEvent& event : input.events) {
        if (const auto* t = std::get_if<TextEvent>(&event)) io.AddInputCharactersUTF8(t->text.c_str());
    }
}

std::optional<std::string> take_typed_cell_text(FrameInput& input, const std::function<bool(char)>& starts_value) {
    // The text events typed without Alt or Ctrl, by their place in the input.
    std::vector<std::size_t> plain;
    for (std::size_t i = 0; i < input.events.size(); ++i) {
        if (!std::holds_alternative<TextEvent>(input.events[i])) continue;
        // Text directly after a press with Alt, Ctrl or Command belongs to that chord and stays in
        // the list.
        const auto* key = i > 0 ? std::get_if<KeyEvent>(&input.events[i - 1]) : nullptr;
        if (key && key->pressed && (key->modifiers.alt || key->modifiers.ctrl || key->modifiers.command)) continue;
        plain.push_back(i);
    }
    // Text before the first event whose first byte can start a value is left alone; from there on
    // each plain event is joined, whatever it holds.
    const auto first = std::ranges::find_if(plain, [&](std::size_t i) {
        const std::string& text = std::get<TextEvent>(input.events[i]).text;
        return !text.empty() && starts_value(text[0]);
    });
    if (first == plain.end()) return std::nullopt;
    std::string typed;
    for (auto it = first; it != plain.end(); ++it) typed += std::get<TextEvent>(input.events[*it]).text;
    // Erasing from the back keeps the smaller indices valid: for places 1, 3 and 5 with the first
    // match at 3, event 5 goes, then event 3, and event 1 stays.
    for (auto it = plain.end(); it != first;) {
        --it;
        input.events.erase(input.events.begin() + static_cast<std::ptrdiff_t>(*it));
    }
    return typed;
}

void prepare_keyboard_navigation(FrameInput& input) {
    if (!ImGui::GetCurrentContext()) return;
    ImGuiIO& io = ImGui::GetIO();
    const bool popup_open = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
    // Navigation is on only while a popup is open; otherwise ImGui would also act on the arrow
    // keys that the program's own code consumes.
    if (popup_open) io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    else io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableKeyboard;
    if (!popup_open) return;
    // A menu opened by a click holds its first (or hovered) entry without showing it: the
    // first Up or Down shows that entry highlighted instead of moving past it unseen.
    ImGuiContext& g = *ImGui::GetCurrentContext();
    // The popup stack cannot be empty here, because an open popup was just confirmed, so back() is
    // valid.
    const bool hidden_highlight = g.NavDisableHighlight && g.NavId != 0 && g.NavWindow == g.OpenPopupStack.back().Window;
    static constexpr std::array kPopupKeys{Key::Up,   Key::Down, Key::Left,   Key::Right,    Key::Enter,    Key::Escape,
                                           Key::Home, Key::End,  Key::PageUp, Key::PageDown, Key::Tab,      Key::Space};
    std::erase_if(input.events, [&](const InputEvent& event) {
        const auto* e = std::get_if<KeyEvent>(&event);
        if (!e || !e->pressed || std::ranges::find(kPopupKeys, e->key) == kPopupKeys.end()) return false;
        // Chords stay in the list, so shortcuts can still match them while a popup is open.
        if (e->modifiers.alt || e->modifiers.ctrl || e->modifiers.command || e->modifiers.mac_cmd) return false;
        // Enter is passed on as ImGui's activate input, which picks the highlighted entry; a
        // repeat does not, so a held key cannot activate again and again.
        if (e->key == Key::Enter && !e->repeat && !e->modifiers.shift) io.NavInputs[ImGuiNavInput_Activate] = 1.0f;
        const bool up_down = e->key == Key::Up || e->key == Key::Down;
        if (hidden_highlight && up_down && e->imgui_key >= 0 && e->imgui_key < IM_ARRAYSIZE(io.KeysDown)) {
            // With the key shown as up, ImGui makes no move this frame and the highlight appears
            // on the current entry.
            io.KeysDown[e->imgui_key] = false;
            g.NavDisableHighlight = false;
            g.NavDisableMouseHover = true;
        }
        return true;
    });
}

// Answers whether a key change may join this frame's batch. A press followed by a release of the
// same scancode gives true, then false, since both in one frame would hide the press from code
// that looks only at the final state.
bool FrameKeyBatch::takes(bool pressed, int scancode) {
    // The key changes its state at most once in a frame; auto-repeated presses of a key
    // held down change nothing.
    std::vector<int>& changed_before = pressed ? released_ : pressed_;
    // Only the opposite list is searched, so a repeated press is accepted again and merely adds a
    // duplicate entry.
    if (std::ranges::find(changed_before, scancode) != changed_before.end()) return false;
    (pressed ? pressed_ : released_).push_back(scancode);
    return true;
}

ClipboardCommand clipboard_command(const KeyEvent& event) {
    const Modifiers& m = event.modifiers;
    // Shift and Alt must be up, and a held key gives its command once. The switch below looks at
    // the layout's key alone, not at the physical one as key_matches does.
    if (!event.pressed || event.repeat || !m.ctrl || m.alt || m.shift) return ClipboardCommand::none;
    switch (event.key) {
    case Key::C: return ClipboardCommand::copy;
    case Key::X: return ClipboardCommand::cut;
    case Key::V: return ClipboardCommand::paste;
    default: return ClipboardCommand::none;
    }
}

}  // namespace kestrix
