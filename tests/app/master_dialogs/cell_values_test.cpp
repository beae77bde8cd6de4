// Values typed, pasted or entered on cells reach the device as the user meant, at a
// person's pace on the headless ImGui context against an in-process slave: the digit
// typed on a coil is the state written, a scaled cell takes its value in the units it
// shows on every write path, Enter Value reads its text in the format it opened with,
// and a coil refuses pasted text that is not a coil value.
#include <gtest/gtest.h>

#include <chrono>

#include "app/master_dialogs/enter_value.h"
#include "app/master_func/function_dialog.h"
#include "core/model/entry.h"
#include "tests/support/fake_slave.h"
#include "tests/support/gui_driver.h"
#include "tests/support/poll_window_desk.h"

namespace kestrix {
namespace {

using namespace std::chrono_literals;
using Regs = std::vector<std::uint16_t>;

// Windows of 10 rows from address 100, the cursor on row 3, connected to the slave; no
// hints beside the edit dialogs.
struct CellDesk : test::PollWindowDesk {
    CellDesk() : PollWindowDesk(100, 3) {
        t.app.settings.show_hints = false;
        slave = connect();
    }

    // The values the last write request covering the address wrote from there on (as
    // many as `count`), once one with the function code has come; nothing when none came.
    std::optional<Regs> last_write(std::uint8_t function, std::uint16_t address, std::size_t count = 1) const {
        std::optional<Regs> last;
        for (const test::SeenWrite& w : test::seen_writes(*slave)) {
            if (w.function != function || !w.at(address) || !w.at(static_cast<std::uint16_t>(address + count - 1)))
                continue;
            const auto from = w.values.begin() + (address - w.address);
            last = Regs(from, from + static_cast<std::ptrdiff_t>(count));
        }
        return last;
    }
    // Runs the loop until the last such write wrote the values.
    bool device_gets(std::uint8_t function, std::uint16_t address, const Regs& values) {
        return gui.frames_until(t.app, [&] { return last_write(function, address, values.size()) == values; }, 5s);
    }
    const MessageBoxState* message() {
        return t.app.dialogs.empty() ? nullptr : t.app.dialogs.back().state_as<MessageBoxState>();
    }
    Regs table_values(const WindowEntry& w, std::uint64_t row, std::size_t count) const {
        const auto& values = w.document.window.table.values;
        const auto from = values.begin() + static_cast<std::ptrdiff_t>(row);
        return Regs(from, from + static_cast<std::ptrdiff_t>(count));
    }

    test::FakeSlave* slave = nullptr;
};

// ---- the digit typed on a coil ----

// On a coil that is off, 1 opens the write with On; on one that is on, 0 opens it with Off:
// in the write dialog of a read window (FC 05 goes out) and in Enter Value of a write-coil
// window (the window's FC 15 carries it). Any other character opens nothing.
TEST(TypedCoil, TheDigitTypedIsTheStateWritten) {
    struct Case {
        const char* name;
        std::uint8_t function;  // 1: read coils; 15: write multiple coils
        std::uint64_t row;      // read window: coil 102 reads 1, coil 103 reads 0
        bool before;
        const char* typed;
        bool on;
    };
    const Case cases[] = {
        {"read window, an off coil typed 1", 1, 3, false, "1", true},
        {"read window, an on coil typed 0", 1, 2, true, "0", false},
        {"write window, an off coil typed 1", 15, 3, false, "1", true},
        {"write window, an on coil typed 0", 15, 2, true, "0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CellDesk d;
        WindowEntry& w = d.add(c.function, c.row);
        ValueTable& table = w.document.window.table;
        if (c.function == 15) table.values[c.row] = c.before;
        ASSERT_TRUE(d.gui.frames_until(d.t.app, [&] { return (table.values[c.row] & 1) == c.before; }));
        for (const char* other : {"7", "-", "x", "o"}) {
            d.gui.type(d.t.app, other);
            EXPECT_TRUE(d.t.app.dialogs.empty()) << "'" << other << "' opened a dialog";
        }
        d.gui.type(d.t.app, c.typed);
        ASSERT_EQ(d.t.app.dialogs.size(), 1u);
        const DialogEntry& edit = d.t.app.dialogs.back();
        if (c.function == 1) {
            ASSERT_TRUE(edit.state_as<FunctionDialog>());
            EXPECT_EQ(edit.state_as<FunctionDialog>()->coil_on, c.on) << "the dialog opened with the other state";
        } else {
            ASSERT_TRUE(edit.state_as<EnterValueDialog>());
            EXPECT_EQ(edit.state_as<EnterValueDialog>()->coil_on, c.on) << "the dialog opened with the other state";
        }
        d.gui.key(d.t.app, Key::Enter);
        const auto address = static_cast<std::uint16_t>(100 + c.row);
        EXPECT_TRUE(d.device_gets(c.function == 1 ? 5 : 15, address, {c.on}));
        if (c.function == 15) { EXPECT_EQ(table.values[c.row], c.on); }
    }
}

// ---- a scaled cell ----

// Raw x1 0 shows as y1 -10, raw x2 1000 as y2 90, one decimal.
constexpr Scale kScale{0, 1000, -10, 90, 1, true};

enum class Path : std::uint8_t {
    typed,         // the value typed on the cell, then Enter
    typed_fc16,    // typed, the write dialog switched to 16 Write Multiple Registers, Enter
    edit_key,      // Enter on the cell, then Enter: the dialog's first text goes out
    double_click,  // as edit_key, opened by a double-click
    paste,         // Ctrl+V of the text
};

// Row 3 of each window scaled; the value in the cell's units becomes the raw value on
// every way a value leaves a cell, in the formats that scale (16- and 32-bit).
TEST(ScaledCell, TheValueIsInTheCellsUnitsOnEveryWritePath) {
    struct Case {
        const char* name;
        std::uint8_t function;
        DisplayFormat format;
        Path path;
        const char* text;  // typed or pasted
        Regs raw;          // what row 3 on gets
    };
    const Case cases[] = {
        {"read, typed", 3, 0, Path::typed, "25", {350}},
        {"read, typed, then as FC 16", 3, 0, Path::typed_fc16, "25", {350}},
        {"read, Enter writes the shown value back", 3, 0, Path::edit_key, "", {103}},
        {"read, double-click writes the shown value back", 3, 1, Path::double_click, "", {103}},
        {"read, pasted", 3, 0, Path::paste, "12.75", {228}},
        {"read, 32-bit float", 3, 5, Path::typed, "25", {0x43AF, 0x0000}},
        {"read, 32-bit signed", 3, 9, Path::typed, "-20", {0xFFFF, 0xFF9C}},
        {"write, typed", 16, 0, Path::typed, "25.5", {355}},
        {"write FC 06, typed", 6, 1, Path::typed, "25", {350}},
        {"write, Enter keeps the shown value", 16, 0, Path::edit_key, "", {3}},
        {"write, double-click keeps the shown value", 16, 0, Path::double_click, "", {3}},
        {"write, pasted", 16, 0, Path::paste, "12.75", {228}},
        {"write, 32-bit unsigned", 16, 17, Path::typed, "25", {0, 350}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CellDesk d;
        WindowEntry& w = d.add(c.function);
        ValueTable& table = w.document.window.table;
        ASSERT_TRUE(set_row_format(table, 3, c.format));
        table.scales[3] = kScale;
        if (c.function != 3) table.values[3] = 3;  // shows -9.7
        const bool reads = c.function == 3;
        if (reads) { ASSERT_TRUE(d.gui.frames_until(d.t.app, [&] { return table.values[3] == 103; })); }
        d.gui.idle(d.t.app, 200ms);
        const std::string shown = cell_text(table, 3, false);

        switch (c.path) {
            case Path::typed:
            case Path::typed_fc16: d.gui.type(d.t.app, c.text); break;
            case Path::edit_key: d.gui.key(d.t.app, Key::Enter); break;
            case Path::double_click:
                for (int click = 0; click < 2; ++click) {
                    d.gui.click(d.gui.cell(w, 3));
                    d.gui.frames(d.t.app, 2);
                }
                break;
            case Path::paste:
                d.gui.clipboard.content = c.text;
                d.gui.key(d.t.app, Key::V, Modifiers::ctrl_held());
                break;
        }
        if (c.path != Path::paste) {
            ASSERT_EQ(d.t.app.dialogs.size(), 1u) << "no edit dialog opened";
            DialogEntry& edit = d.t.app.dialogs.back();
            const std::string first_text = reads ? edit.state_as<FunctionDialog>()->value_text
                                                 : edit.state_as<EnterValueDialog>()->value_text;
            EXPECT_EQ(first_text, *c.text ? std::string(c.text) : shown) << "the dialog shows the cell's units";
            if (c.path == Path::typed_fc16) change_write_function(*edit.state_as<FunctionDialog>(), 16);
            d.gui.key(d.t.app, Key::Enter);
            // A write dialog closes on the reply of FC 05 and 06 only.
            if (c.path != Path::typed_fc16) {
                ASSERT_TRUE(d.gui.frames_until(d.t.app, [&] { return d.t.app.dialogs.empty(); }))
                    << "the dialog refused its text";
            }
        }
        if (c.path != Path::typed_fc16) {
            EXPECT_TRUE(d.t.app.dialogs.empty()) << "a message: " << (d.message() ? d.message()->text : "");
        }
        const auto address = std::uint16_t{103};
        if (reads) {
            const std::uint8_t sent = c.raw.size() == 1 && c.path != Path::typed_fc16 ? 6 : 16;
            EXPECT_TRUE(d.device_gets(sent, address, c.raw));
            EXPECT_EQ(d.last_write(sent, address, c.raw.size()), c.raw);
        } else {
            EXPECT_EQ(d.table_values(w, 3, c.raw.size()), c.raw);
            if (c.function == 16) { EXPECT_TRUE(d.device_gets(16, address, c.raw)); }
        }
    }
}

// ---- a format change while Enter Value is open ----

// The text typed on a row of an FC 16 window reads in the format (and scale) the dialog
// opened with, whatever the row is given before Send (the Display shortcuts act while the
// dialog is open).
TEST(EnterValueFormat, TheTextReadsInTheFormatTheDialogOpenedWith) {
    struct Case {
        const char* name;
        DisplayFormat format;
        bool scaled;
        const char* typed;
        Key display_key;  // with Alt+Shift: H hex, S signed, B binary
        DisplayFormat changed_to;
        Regs raw;
    };
    const Case cases[] = {
        {"signed, then hex", 0, false, "100", Key::H, 2, {100}},
        {"hex, then signed", 2, false, "ff", Key::S, 0, {0x00FF}},
        {"signed, then binary", 0, false, "-2", Key::B, 3, {0xFFFE}},
        {"scaled unsigned, then hex (no scale)", 1, true, "25", Key::H, 2, {350}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CellDesk d;
        WindowEntry& w = d.add(16);
        ValueTable& table = w.document.window.table;
        ASSERT_TRUE(set_row_format(table, 3, c.format));
        if (c.scaled) table.scales[3] = kScale;
        d.gui.idle(d.t.app, 200ms);
        d.gui.type(d.t.app, c.typed);
        ASSERT_EQ(d.t.app.dialogs.size(), 1u);
        const auto* edit = d.t.app.dialogs.back().state_as<EnterValueDialog>();
        ASSERT_TRUE(edit);
        d.gui.key(d.t.app, c.display_key, Modifiers::alt_shift());
        ASSERT_EQ(table.formats[3], c.changed_to) << "the Display shortcut did not act";
        ASSERT_EQ(d.t.app.dialogs.size(), 1u);
        EXPECT_EQ(edit->value_text, c.typed);
        d.gui.key(d.t.app, Key::Enter);
        EXPECT_TRUE(d.t.app.dialogs.empty()) << "the dialog refused its text";
        EXPECT_EQ(d.table_values(w, 3, c.raw.size()), c.raw);
        EXPECT_TRUE(d.device_gets(16, 103, c.raw));
    }
}

// ---- text pasted on a coil ----

// A coil cell takes 0, 1, On or Off; other text is refused with a "Paste" message and
// writes nothing, on a write-coil window (whose FC 15 keeps the coil as it was) and on a
// read window (nothing is sent). The pieces before a refused one are written.
TEST(PastedCoil, TextThatIsNotACoilValueIsRefusedWithAMessage) {
    struct Case {
        const char* name;
        std::uint8_t function;
        const char* pasted;        // at row 1
        Regs coils;                // rows 1 and 2 afterwards (write window) or written (read window)
        bool refused;
    };
    const Case cases[] = {
        {"write window, a hex register text", 15, "0xABCD", {1, 0}, true},
        {"write window, 0", 15, "0", {0, 0}, false},
        {"write window, 0 then a hex text", 15, "0\t0xABCD", {0, 0}, true},
        {"write window, 0 then 1", 15, "0\t1", {0, 1}, false},
        {"read window, a hex register text", 1, "0xABCD", {}, true},
        {"read window, 2", 1, "2", {}, true},
        {"read window, 1", 1, "1", {1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CellDesk d;
        WindowEntry& w = d.add(c.function, 1);
        ValueTable& table = w.document.window.table;
        if (c.function == 15) {
            table.values[1] = 1;  // coil 101 on, the others off
            ASSERT_TRUE(d.device_gets(15, 101, {1, 0}));
        }
        d.gui.idle(d.t.app, 200ms);
        const std::size_t writes_before = test::seen_writes(*d.slave).size();
        d.gui.clipboard.content = c.pasted;
        d.gui.key(d.t.app, Key::V, Modifiers::ctrl_held());
        d.gui.idle(d.t.app, 300ms);
        if (c.refused) {
            ASSERT_TRUE(d.message()) << "no message";
            EXPECT_EQ(d.message()->title_text, "Paste");
            EXPECT_EQ(d.message()->text, "Enter an integer between 0 and 1.");
        } else {
            EXPECT_TRUE(d.t.app.dialogs.empty());
        }
        if (c.function == 15) {
            EXPECT_EQ(d.table_values(w, 1, 2), c.coils);
            // The window's next write carries the coils as they are now.
            ASSERT_TRUE(d.gui.frames_until(d.t.app, [&] { return test::seen_writes(*d.slave).size() > writes_before; }));
            EXPECT_EQ(d.last_write(15, 101, 2), c.coils);
        } else if (c.coils.empty()) {
            for (const test::SeenWrite& write : test::seen_writes(*d.slave)) ADD_FAILURE() << "sent FC " << int(write.function);
        } else {
            EXPECT_TRUE(d.device_gets(5, 101, c.coils));
        }
    }
}

}  // namespace
}  // namespace kestrix
