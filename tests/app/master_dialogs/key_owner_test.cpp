// A key goes to one place, at a person's pace on the headless ImGui context: while a text
// field has the keyboard, Enter finishes that field's edit and Escape cancels it, and
// neither reaches a dialog the field is not in; a dialog takes them when the field is its
// own, or when no field has the keyboard.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <chrono>
#include <functional>

#include "app/master_dialogs/dialog_host.h"
#include "app/master_dialogs/set_all.h"
#include "app/master_dialogs/strings_view.h"
#include "app/master_func/function_dialog.h"
#include "tests/support/fake_slave.h"
#include "tests/support/gui_driver.h"
#include "tests/support/poll_window_desk.h"

namespace kestrix {
namespace {

using namespace std::chrono_literals;

// Poll windows of 10 rows from address 0, the cursor on row 0.
struct OwnerDesk : test::PollWindowDesk {
    OwnerDesk() : PollWindowDesk(0, 0) {}
    void click(ImVec2 p) {
        gui.click(p);
        gui.idle(t.app, 200ms);
    }
    // Alt+F6 with 72 typed into Address and 999 into Value, not sent.
    FunctionDialog& fc06_with_values() {
        gui.key(t.app, Key::F6, Modifiers::with_alt());
        gui.key(t.app, Key::Tab);  // Slave ID
        gui.key(t.app, Key::Tab);  // Address
        gui.type(t.app, "72");
        for (int i = 0; i < 3; ++i) gui.key(t.app, Key::Tab);  // Dec, Type, Value
        gui.type(t.app, "999");
        auto* d = t.app.dialogs.back().state_as<FunctionDialog>();
        EXPECT_TRUE(d && d->address_text == "72" && d->value_text == "999");
        return *d;
    }
};

// Every FC 06 write the slave received, as (register, value).
std::vector<std::pair<std::uint16_t, std::uint16_t>> fc06_writes(const test::FakeSlave& slave) {
    std::vector<std::pair<std::uint16_t, std::uint16_t>> writes;
    for (const test::SentFrame& f : slave.frames()) {
        const Bytes& b = f.bytes;  // MBAP header (7 bytes), then the PDU
        if (b.size() == 12 && b[7] == 0x06)
            writes.emplace_back(static_cast<std::uint16_t>(b[8] << 8 | b[9]), static_cast<std::uint16_t>(b[10] << 8 | b[11]));
    }
    return writes;
}

// A name typed on a poll window's name cell beside an open write dialog: Enter finishes
// the name and sends nothing; Escape takes the typed name back and leaves the dialog open.
// The dialog still takes Enter once no field outside it has the keyboard.
TEST(KeyOwner, EnterAndEscapeOnANameCellStayWithTheNameBesideAnOpenWriteDialog) {
    struct Case {
        const char* name;
        Key key;
        const char* name_after;
    };
    const Case cases[] = {
        {"Enter finishes the name", Key::Enter, "Pump"},
        {"Escape takes the typed name back", Key::Escape, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OwnerDesk d;
        test::FakeSlave* slave = d.connect();
        WindowEntry& w = d.add(3);
        FunctionDialog& fc06 = d.fc06_with_values();
        d.click(d.gui.cell(w, 2, true));
        d.gui.type(d.t.app, "Pump");
        ASSERT_EQ(w.document.window.table.cells[2].name, "Pump");
        d.gui.key(d.t.app, c.key);
        d.gui.idle(d.t.app, 500ms);
        EXPECT_EQ(w.document.window.table.cells[2].name, c.name_after);
        ASSERT_EQ(d.t.app.dialogs.size(), 1u) << "the write dialog stays open";
        EXPECT_FALSE(fc06.pending);
        EXPECT_EQ(fc06.value_text, "999");
        EXPECT_TRUE(fc06_writes(*slave).empty()) << "nothing was sent";
        EXPECT_FALSE(ImGui::GetIO().WantTextInput) << "the name's edit is over";

        // With no field holding the keyboard, Enter is the dialog's again: it sends.
        d.gui.key(d.t.app, Key::Enter);
        ASSERT_TRUE(d.gui.frames_until(d.t.app, [&] { return !fc06_writes(*slave).empty(); }));
        EXPECT_EQ(fc06_writes(*slave), (std::vector<std::pair<std::uint16_t, std::uint16_t>>{{72, 999}}));
    }
}

// Two dialogs, each with a typed value: the field of the dialog in front takes Enter and
// Escape for its own dialog only, never for the one behind.
TEST(KeyOwner, AFieldOfTheDialogInFrontGivesEnterAndEscapeToItsOwnDialogOnly) {
    struct Case {
        const char* name;
        Key key;
        bool set_all_in_front;  // else the write dialog is
        std::uint8_t slave_id;  // what the windows have after the key
        bool written;           // the write dialog sent 999 to register 72
    };
    const Case cases[] = {
        {"Enter in the set-all dialog's field", Key::Enter, true, 9, false},
        {"Escape in the set-all dialog's field", Key::Escape, true, 1, false},
        {"Enter in the write dialog's field", Key::Enter, false, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OwnerDesk d;
        test::FakeSlave* slave = d.connect();
        WindowEntry& w = d.add(3);
        if (c.set_all_in_front) {
            d.fc06_with_values();
            d.gui.key(d.t.app, Key::F8, Modifiers::with_shift());  // its field takes the keyboard
            d.gui.type(d.t.app, "9");
        } else {
            d.gui.key(d.t.app, Key::F8, Modifiers::with_shift());
            d.gui.type(d.t.app, "9");
            d.fc06_with_values();
        }
        ASSERT_EQ(d.t.app.dialogs.size(), 2u);
        ASSERT_TRUE(ImGui::GetIO().WantTextInput);
        d.gui.key(d.t.app, c.key);
        d.gui.idle(d.t.app, 500ms);
        EXPECT_EQ(w.document.window.SlaveID, c.slave_id);
        if (c.written) {
            ASSERT_TRUE(d.gui.frames_until(d.t.app, [&] { return !fc06_writes(*slave).empty(); }));
            EXPECT_EQ(fc06_writes(*slave), (std::vector<std::pair<std::uint16_t, std::uint16_t>>{{72, 999}}));
        } else {
            EXPECT_TRUE(fc06_writes(*slave).empty()) << "the write dialog sent nothing";
        }
        // The write dialog closes on its reply.
        ASSERT_TRUE(d.gui.frames_until(d.t.app, [&] { return d.t.app.dialogs.size() == 1; })) << "only the dialog in front went";
        EXPECT_EQ(d.t.app.dialogs[0].kind, c.set_all_in_front ? DialogKind::Function : DialogKind::SetAll);
    }
}

// In a text the user may edit over several lines (the Strings view's), Enter starts a new
// line: the dialog host leaves it to the field.
TEST(KeyOwner, EnterInAnEditableTextOfManyLinesStartsANewLine) {
    OwnerDesk d;
    d.add(3);
    d.gui.key(d.t.app, Key::T, Modifiers::alt_shift());  // Strings
    ASSERT_EQ(d.t.app.dialogs.size(), 1u);
    auto* strings = d.t.app.dialogs[0].state_as<StringsDialog>();
    ASSERT_TRUE(strings);
    strings->auto_update = false;
    strings->text.clear();
    d.gui.idle(d.t.app, 200ms);
    ImGuiWindow* window = d.gui.window(dialog_identity(d.t.app.dialogs[0]));
    ASSERT_TRUE(window);
    d.click(ImVec2(window->Pos.x + 40, window->Pos.y + window->Size.y - 20));  // the text
    ASSERT_TRUE(ImGui::GetIO().WantTextInput);
    d.gui.type(d.t.app, "ab");
    d.gui.key(d.t.app, Key::Enter);
    d.gui.type(d.t.app, "cd");
    ASSERT_EQ(d.t.app.dialogs.size(), 1u);
    EXPECT_EQ(strings->text, "ab\ncd");
}

}  // namespace
}  // namespace kestrix
