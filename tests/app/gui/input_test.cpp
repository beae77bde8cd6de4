// The frame's key-event list: shortcuts and navigation keys take one press each, a
// consumed Alt or Ctrl combination takes its typed character along, and the clipboard
// keys.
#include "app/gui/input.h"

#include <gtest/gtest.h>

namespace kestrix {
namespace {

KeyEvent key(Key k, Modifiers m = {}, bool repeat = false, bool pressed = true) {
    KeyEvent e;
    e.key = k;
    e.physical = k;
    e.modifiers = m;
    e.repeat = repeat;
    e.pressed = pressed;
    return e;
}

FrameInput frame_of(std::vector<InputEvent> events) {
    FrameInput in;
    in.events = std::move(events);
    return in;
}

// The start characters of a decimal cell, and of a hex cell.
bool decimal_start(char c) { return (c >= '0' && c <= '9') || c == '-'; }
bool hex_start(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

TEST(Input, ShortcutsMatchTheirModifiersExactlyAndNeverAnAutoRepeat) {
    struct Case {
        const char* what;
        KeyEvent event;
        Modifiers pattern;
        Key key;
        bool taken;
    };
    const Case cases[] = {
        {"plain F5", key(Key::F5), Modifiers::none(), Key::F5, true},
        {"auto-repeat", key(Key::F5, {}, true), Modifiers::none(), Key::F5, false},
        {"release", key(Key::F5, {}, false, false), Modifiers::none(), Key::F5, false},
        {"Ctrl+S as command", key(Key::S, Modifiers::ctrl_held()), Modifiers::with_command(), Key::S, true},
        {"Ctrl+Shift+S is not Ctrl+S", key(Key::S, Modifiers::ctrl_held(true)), Modifiers::with_command(), Key::S, false},
        {"S is not Ctrl+S", key(Key::S), Modifiers::with_command(), Key::S, false},
        {"Ctrl+S is not S", key(Key::S, Modifiers::ctrl_held()), Modifiers::none(), Key::S, false},
        {"Alt+F", key(Key::F, Modifiers::with_alt()), Modifiers::with_alt(), Key::F, true},
        {"another key", key(Key::G), Modifiers::none(), Key::F, false},
    };
    for (const Case& c : cases) {
        FrameInput in = frame_of({c.event});
        EXPECT_EQ(consume_shortcut(in, c.pattern, c.key), c.taken) << c.what;
        EXPECT_EQ(in.events.empty(), c.taken) << c.what;
    }

    // The physical key counts too: a layout that moves the letter keeps the shortcut.
    KeyEvent moved = key(Key::Q, Modifiers::ctrl_held());
    moved.physical = Key::A;
    FrameInput in = frame_of({moved});
    EXPECT_TRUE(consume_shortcut(in, Modifiers::with_command(), Key::A));
}

TEST(Input, NavigationKeysTakeRepeatsAndOnePressAtATime) {
    FrameInput in = frame_of({key(Key::Down), key(Key::Down, {}, true), key(Key::Down, Modifiers::ctrl_held())});
    EXPECT_TRUE(consume_nav_key(in, Modifiers::none(), Key::Down));
    EXPECT_TRUE(consume_nav_key(in, Modifiers::none(), Key::Down));
    EXPECT_FALSE(consume_nav_key(in, Modifiers::none(), Key::Down));  // the Ctrl one stays
    EXPECT_TRUE(consume_nav_key(in, Modifiers::ctrl_held(), Key::Down));
    EXPECT_TRUE(in.events.empty());
}

TEST(Input, AConsumedAltCombinationTakesItsTextAlong) {
    FrameInput in = frame_of({key(Key::F, Modifiers::with_alt()), TextEvent{"f"}, key(Key::Num1), TextEvent{"1"}});
    ASSERT_TRUE(consume_shortcut(in, Modifiers::with_alt(), Key::F));
    ASSERT_TRUE(consume_nav_key(in, Modifiers::none(), Key::Num1));
    // A plain key's text stays for the widgets and the cell editor.
    ASSERT_EQ(in.events.size(), 1u);
    EXPECT_EQ(std::get<TextEvent>(in.events[0]).text, "1");
    EXPECT_EQ(take_typed_cell_text(in, decimal_start), "1");
    EXPECT_TRUE(in.events.empty()) << "the typed text is taken";
    // Every character from the first digit or '-' on, in order: a fast typist's keys.
    FrameInput fast = frame_of({TextEvent{"a"}, TextEvent{"5"}, key(Key::Num7), TextEvent{"7"}, TextEvent{"x"}});
    EXPECT_EQ(take_typed_cell_text(fast, decimal_start), "57x");
    ASSERT_EQ(fast.events.size(), 2u);  // the "a" before and the key press stay
    EXPECT_EQ(std::get<TextEvent>(fast.events[0]).text, "a");
    FrameInput none = frame_of({TextEvent{"a"}});
    EXPECT_FALSE(take_typed_cell_text(none, decimal_start));
    EXPECT_EQ(none.events.size(), 1u);
}

// The cell says which characters start its value; a character typed with Alt or Ctrl
// held (the text right after such a press) neither starts nor joins it.
TEST(Input, TypedCellTextStartsAtTheCellsFirstCharacterAndSkipsAltAndCtrlText) {
    FrameInput hex = frame_of({key(Key::C), TextEvent{"c"}, key(Key::Num5), TextEvent{"5"}});
    EXPECT_EQ(take_typed_cell_text(hex, hex_start), "c5");
    FrameInput letters = frame_of({TextEvent{"F"}, TextEvent{"F"}});
    EXPECT_EQ(take_typed_cell_text(letters, hex_start), "FF");
    FrameInput decimal = frame_of({TextEvent{"c"}, TextEvent{"5"}});
    EXPECT_EQ(take_typed_cell_text(decimal, decimal_start), "5") << "a decimal cell starts at the digit";

    FrameInput alt_minus = frame_of({key(Key::Minus, Modifiers::with_alt()), TextEvent{"-"}});
    EXPECT_FALSE(take_typed_cell_text(alt_minus, decimal_start));
    EXPECT_EQ(alt_minus.events.size(), 2u) << "left for the menu bar, which takes Alt+minus with its text";
    FrameInput ctrl_a = frame_of({key(Key::A, Modifiers::ctrl_held()), TextEvent{"a"}});
    EXPECT_FALSE(take_typed_cell_text(ctrl_a, hex_start));
    FrameInput between = frame_of({TextEvent{"1"}, key(Key::B, Modifiers::with_alt()), TextEvent{"b"}, TextEvent{"2"}});
    EXPECT_EQ(take_typed_cell_text(between, hex_start), "12");
    ASSERT_EQ(between.events.size(), 2u);
    EXPECT_EQ(std::get<TextEvent>(between.events[1]).text, "b");
}

// A key pressed and released between two frames is seen down for a frame: its release
// opens the next frame's events; a key released and pressed again (two quick Tabs) is
// seen up for a frame: its press opens the next frame's events.
TEST(Input, AReleaseInThePressesFrameWaitsForTheNextFrame) {
    struct Step {
        bool pressed;
        int key;
        bool taken;
    };
    struct Case {
        const char* what;
        std::vector<std::vector<Step>> frames;
    };
    const Case cases[] = {
        {"a quick press", {{{true, 41, true}, {false, 41, false}}, {{false, 41, true}}}},
        {"other keys' presses and releases", {{{true, 41, true}, {false, 40, true}, {true, 42, true}}}},
        {"two quick presses", {{{true, 43, true}, {false, 43, false}}, {{false, 43, true}, {true, 43, false}},
                               {{true, 43, true}, {false, 43, false}}, {{false, 43, true}}}},
        {"a release of a key held since an earlier frame", {{{true, 41, true}}, {{false, 41, true}}}},
        {"a repeat, then the release", {{{true, 82, true}, {true, 82, true}, {false, 82, false}}, {{false, 82, true}}}},
    };
    for (const Case& c : cases) {
        FrameKeyBatch batch;
        for (std::size_t f = 0; f < c.frames.size(); ++f) {
            batch.next_frame();
            for (const Step& s : c.frames[f])
                EXPECT_EQ(batch.takes(s.pressed, s.key), s.taken) << c.what << ", frame " << f << ", key " << s.key;
        }
    }
}

TEST(Input, ClipboardKeys) {
    EXPECT_EQ(clipboard_command(key(Key::C, Modifiers::ctrl_held())), ClipboardCommand::copy);
    EXPECT_EQ(clipboard_command(key(Key::X, Modifiers::ctrl_held())), ClipboardCommand::cut);
    EXPECT_EQ(clipboard_command(key(Key::V, Modifiers::ctrl_held())), ClipboardCommand::paste);
    EXPECT_EQ(clipboard_command(key(Key::V, Modifiers::ctrl_held(true))), ClipboardCommand::none);
    EXPECT_EQ(clipboard_command(key(Key::V, Modifiers::ctrl_held(), true)), ClipboardCommand::none);
    EXPECT_EQ(clipboard_command(key(Key::V)), ClipboardCommand::none);
}

}  // namespace
}  // namespace kestrix
