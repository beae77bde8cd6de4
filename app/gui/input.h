// The frame's input as the GUI code sees it: the ordered key, text and clipboard events
// of the frame, the dropped files and the main window's close request. The platform
// layer builds it from SDL events before each frame (ImGui 1.86 keeps no event queue);
// the test driver scripts it.
//
// The shortcut and navigation routines take one matching key press out of the list and
// hide it from ImGui's widgets for the rest of the frame. Text typed in the frame
// reaches ImGui only through deliver_text_input, which the per-frame update calls after
// the shortcuts and the menu bar have taken their keys, so that an Alt+letter that was a
// shortcut never types its letter into a field.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kestrix {

// Keys by name; the physical key (scan code) uses the same names.
enum class Key : std::uint16_t {
    None = 0,
    A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    Num0, Num1, Num2, Num3, Num4, Num5, Num6, Num7, Num8, Num9,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    Up, Down, Left, Right, Home, End, PageUp, PageDown,
    Tab, Enter, Escape, Space, Backspace, Delete, Insert,
    Minus, Plus, Equals, Comma, Period, Slash, Semicolon, Quote, Backtick, Backslash,
    LeftBracket, RightBracket,
    Count,
};
inline constexpr std::size_t kKeyCount = static_cast<std::size_t>(Key::Count);

// The key's name as menus and the shortcuts list write it ("F5", "Tab", "A", "Minus").
std::string_view key_name(Key key);

// Modifier state of a key event, or a pattern of modifiers a routine asks for. Command
// is the platform's command modifier; on Linux it is Ctrl, and both are set together.
struct Modifiers {
    bool alt = false;
    bool ctrl = false;
    bool shift = false;
    bool mac_cmd = false;
    bool command = false;

    static constexpr Modifiers none() { return {}; }
    static constexpr Modifiers with_alt() { return {true, false, false, false, false}; }
    static constexpr Modifiers with_shift() { return {false, false, true, false, false}; }
    static constexpr Modifiers alt_shift() { return {true, false, true, false, false}; }
    // Ctrl on Linux, as a pattern: command only.
    static constexpr Modifiers with_command() { return {false, false, false, false, true}; }
    static constexpr Modifiers command_shift() { return {false, false, true, false, true}; }
    // The state of a key event with Ctrl held (and the given others).
    static constexpr Modifiers ctrl_held(bool shift = false, bool alt = false) { return {alt, true, shift, false, true}; }

    constexpr bool operator==(const Modifiers&) const = default;
};

struct KeyEvent {
    Key key = Key::None;                // the logical key (the key's meaning in the layout)
    std::optional<Key> physical;        // the key's place on the keyboard
    bool pressed = true;                // false: released
    bool repeat = false;                // an auto-repeated press
    Modifiers modifiers;
    int imgui_key = -1;                 // its index in ImGui's key state, -1 none
};

struct TextEvent {
    std::string text;  // UTF-8
};
struct CopyEvent {};
struct CutEvent {};
struct PasteEvent {
    std::string text;
};

using InputEvent = std::variant<KeyEvent, TextEvent, CopyEvent, CutEvent, PasteEvent>;

struct FrameInput {
    std::vector<InputEvent> events;           // in arrival order
    std::vector<std::string> dropped_files;   // paths dropped onto the main window this frame
    bool close_requested = false;             // the user asked to close the main window
    bool text_delivered = false;              // deliver_text_input has run this frame
};

// Takes the first key press (not an auto-repeat) of the key, compared by logical or
// physical key, whose Alt and Shift state equal the pattern's and whose Ctrl and
// Command state fit it:
//   pattern with mac_cmd: the event has mac_cmd and the pattern's Ctrl state;
//   else with ctrl: the event has Ctrl, and Command when the pattern has it;
//   else with command: the event has Command;
//   else: neither Ctrl nor Command held.
// Removes it, and the text it typed when Alt or Ctrl was held; true when one was found.
bool consume_shortcut(FrameInput& input, Modifiers pattern, Key key);

// Takes the first key press, auto-repeats included, of the key whose Alt and Shift state
// equal the pattern's; with Ctrl in the pattern Ctrl must be held, otherwise neither
// Ctrl nor Command may be. Removes it; true when one was found.
bool consume_nav_key(FrameInput& input, Modifiers pattern, Key key);

// Hands the text of the frame's remaining text events to ImGui (once per frame). Does
// nothing without an ImGui context.
void deliver_text_input(FrameInput& input);

// The text typed on a cell in this frame: from the first text event whose first
// character `starts_value` takes (the characters a value of the cell may begin with),
// that event's text and every later one's, in order (a fast typist's "c5" arrives as two
// events in one frame). Those events are taken out of the input; none when no event
// starts so. Text typed with Alt or Ctrl held (the text event right after such a key
// press: Alt+minus types a '-') is never a cell's: it neither starts nor joins the value
// and stays in the input.
std::optional<std::string> take_typed_cell_text(FrameInput& input, const std::function<bool(char)>& starts_value);

// Before ImGui::NewFrame: lets the toolkit's keyboard navigation have the keys while a
// popup, menu, combo list or picker is open (Up/Down, Left/Right, Enter, Escape closing
// the innermost one), and only then, so that the grid keeps its arrow keys and dialogs
// their Enter. ImGui 1.86 reads io.KeysDown (filled by the back end or the test driver)
// for navigation; a plain Enter press also activates the highlighted entry, as Space
// does, and in a menu opened by a click the first Up or Down shows its entry
// highlighted rather than moving past it unseen. While a popup is open the plain presses of those keys (and Tab, Space, Home,
// End, Page Up and Page Down) are taken out of the input: they belong to the popup, and
// no later routine of the frame (Escape closing a dialog, Enter reaching one after the
// menu closed) sees them. Does nothing without an ImGui context.
void prepare_keyboard_navigation(FrameInput& input);

// The key events one frame takes from the window system. ImGui 1.86 reads a key's state
// once a frame (io.KeysDown) and sees a press where the key is down now and was up in the
// last frame. A key pressed and released between two frames (a quick press while a frame
// is slow) would never be seen down, and a menu would miss its Escape or Enter; a key
// released and pressed again between two frames (the second of two quick Tabs) would
// never be seen up, and its second press would be lost. So a frame's events end before
// the release of a key pressed among them, and before the press of a key released among
// them; that event, with everything after it, goes to the next frame.
class FrameKeyBatch {
public:
    // Whether this frame takes a key event (`pressed`: a press, auto-repeats included,
    // else a release) of the key `scancode`; false: the frame's events end here, and this
    // one opens the next frame's.
    bool takes(bool pressed, int scancode);
    // A new frame's events begin.
    void next_frame() {
        pressed_.clear();
        released_.clear();
    }

private:
    std::vector<int> pressed_;   // keys pressed in this frame's events
    std::vector<int> released_;  // keys released in this frame's events
};

// The clipboard event a key press stands for: Ctrl+C copy, Ctrl+X cut, Ctrl+V paste
// (with exactly Ctrl held, no auto-repeat); none for any other.
enum class ClipboardCommand : std::uint8_t { none, copy, cut, paste };
ClipboardCommand clipboard_command(const KeyEvent& event);

}  // namespace kestrix
