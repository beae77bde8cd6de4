// Every dialog from the keyboard alone, on a headless ImGui context driven at a person's
// pace (one key per frame, then the loop's idle frames): Tab and Shift+Tab visit each
// control of every dialog kind once per round, in the order shown, also inside the
// scrolled lists of a dialog; Space presses a focused check box; what is typed after Tab
// lands in the field Tab reached.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/master_app/documents.h"
#include "app/master_app/executor.h"
#include "app/master_dialogs/dialog_host.h"
#include "app/master_func/function_dialog.h"
#include "app/master_func/tool_windows.h"
#include "core/comm/traffic.h"
#include "app/ui/poll_windows.h"
#include "tests/support/gui_driver.h"

namespace kestrix {
namespace {

using namespace std::chrono_literals;
using test::GuiDriver;
using test::GuiTestApp;

// The control that holds the keyboard focus and where it stands: in its window's content
// (a scrolled list counts from its top, so that its rows keep their order however far it
// scrolled to show them), and where that window stands in the dialog.
struct FocusStop {
    ImGuiID id = 0;
    const ImGuiWindow* window = nullptr;
    float x = 0;
    float y = 0;        // the centre of its row, in its window's content
    float outer_y = 0;  // the top of its list in the dialog, or its own y for a dialog's own control
};

std::optional<FocusStop> focused_control() {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    if (g.NavId == 0 || !g.NavWindow) return std::nullopt;
    const ImGuiWindow* w = g.NavWindow;
    const ImRect r = ImGui::WindowRectRelToAbs(g.NavWindow, w->NavRectRel[0]);
    const float y = (r.Min.y + r.Max.y) / 2 + w->Scroll.y;
    const bool in_list = (w->Flags & ImGuiWindowFlags_ChildWindow) != 0;
    return FocusStop{g.NavId, w, r.Min.x, y, in_list ? w->Pos.y : y};
}

// Whether b comes after a in the order shown: below it, or on its line to the right.
bool shown_after(const FocusStop& a, const FocusStop& b) {
    if (a.window != b.window) return b.outer_y > a.outer_y;
    const bool same_line = std::abs(a.y - b.y) < 4;
    return same_line ? b.x > a.x : b.y > a.y;
}

std::uint32_t add_focus_window(MasterApp& app, std::uint8_t function) {
    const AddedWindow added = add_window(app, new_poll_window(1, function, 0, 10, 1000), std::nullopt);
    EXPECT_TRUE(added.added);
    app.active_window = added.window_id;
    return added.window_id;
}

void run(MasterApp& app, GuiDriver& gui, Action action) {
    app.action_queue.push_back(action);
    gui.frames(app);
}

std::function<void(MasterApp&, GuiDriver&)> over_window(Action action, std::uint8_t function = 3) {
    return [action, function](MasterApp& app, GuiDriver& gui) {
        add_focus_window(app, function);
        run(app, gui, action);
    };
}

std::function<void(MasterApp&, GuiDriver&)> command(Action action) {
    return [action](MasterApp& app, GuiDriver& gui) { run(app, gui, action); };
}

// The edit dialog of a cell of a new window of this function (Enter Value for a write
// window, the write dialog for a read window), without the hint the first edit brings.
std::function<void(MasterApp&, GuiDriver&)> cell_edit(std::uint8_t function) {
    return [function](MasterApp& app, GuiDriver&) {
        const std::uint32_t id = add_focus_window(app, function);
        open_cell_edit(app, EditRequest{2, id, std::nullopt});
        std::erase_if(app.dialogs, [](const DialogEntry& d) { return d.kind == DialogKind::Hint; });
    };
}

std::function<void(MasterApp&, GuiDriver&)> function_dialog(std::uint8_t code, std::function<void(FunctionDialog&)> set = {}) {
    return [code, set](MasterApp& app, GuiDriver& gui) {
        run(app, gui, Action::function_dialog(code));
        if (set) set(*test::top_state<FunctionDialog>(app));
    };
}

struct FocusRow {
    const char* name;
    std::function<void(MasterApp&, GuiDriver&)> open;
    std::size_t controls;  // the controls the dialog shows (every one a Tab stop)
    // The controls stand in columns side by side (a table): Tab goes down the first
    // column, then down the next, so rows of the window are not in reading order.
    bool columns = false;
};

std::vector<FocusRow> focus_rows() {
    return {
        {"message box", [](MasterApp& app, GuiDriver&) { show_message(app, "Connection", "The link went away."); }, 2},
        {"hint", [](MasterApp& app, GuiDriver&) {
             push_dialog(app, DialogEntry(DialogKind::Hint, std::make_unique<HintState>("H-1", "Coils can also be written.")));
         }, 4},
        {"save changes", [](MasterApp& app, GuiDriver&) {
             const std::uint32_t id = add_focus_window(app, 3);
             find_window(app, id)->document.modified = true;
             request_close_window(app, id);
         }, 3},
        {"connection setup, TCP", [](MasterApp& app, GuiDriver& gui) {
             app.settings.conn.conn_type = ConnType::tcp;
             run(app, gui, Action::Connect);
         }, 11},
        {"connection setup, serial", [](MasterApp& app, GuiDriver& gui) {
             app.settings.conn.conn_type = ConnType::serial;
             run(app, gui, Action::Connect);
         }, 19},
        {"read/write definition", over_window(Action::Definition), 22, true},
        {"enter value", cell_edit(16), 4},
        {"set slave ID for all windows", command(Action::SetSlaveIdAll), 3},
        {"function 05", function_dialog(5), 7},
        {"function 06", function_dialog(6), 7},
        {"function 08", function_dialog(8), 4},
        {"function 11", function_dialog(11), 2},
        {"function 15, quantity 5", function_dialog(15, [](FunctionDialog& d) { d.quantity_text = "5"; }), 10},
        {"function 15, quantity 40 (a scrolled list)", function_dialog(15, [](FunctionDialog& d) { d.quantity_text = "40"; }), 45},
        {"function 16", function_dialog(16), 11},
        {"function 16, quantity 30 (a scrolled list)", function_dialog(16, [](FunctionDialog& d) { d.quantity_text = "30"; }), 39},
        {"function 17", function_dialog(17), 2},
        {"function 22", function_dialog(22), 38},
        {"function 23", function_dialog(23), 12},
        {"function 43", function_dialog(43), 4},
        {"function 06 from a cell", cell_edit(3), 10},
        {"test center", command(Action::TestCenter), 11},
        {"address scan", command(Action::AddressScan), 8},
        {"slave scan", command(Action::SlaveScan), 4},
        {"communication traffic", command(Action::Traffic), 6},
        {"error counters", over_window(Action::ErrorCounters), 1},
        {"log setup", over_window(Action::Log), 24, true},
        {"excel log setup", over_window(Action::ExcelLog), 13},
        {"real time chart", command(Action::Chart), 22},
        {"strings", over_window(Action::Strings), 3},
        {"scaling", over_window(Action::Scaling), 8},
        {"value names", over_window(Action::ValueNames), 6},
        {"colors", over_window(Action::Colors), 13},
        {"binary names", [](MasterApp& app, GuiDriver& gui) {
             find_window(app, add_focus_window(app, 3))->document.window.table.formats[0] = 3;  // binary
             run(app, gui, Action::BinaryNames);
         }, 19},
        {"font", over_window(Action::Font), 8},
        {"grid sizing", over_window(Action::GridSizing), 5},
        {"save over an old-format file", [](MasterApp& app, GuiDriver&) {
             const std::uint32_t id = add_focus_window(app, 3);
             push_dialog(app, DialogEntry(DialogKind::OverwriteOld, std::make_unique<OverwriteOldState>(id, "/tmp/old.mbp")));
         }, 3},
        {"page setup", command(Action::PageSetup), 15},
    };
}

// Presses the key at a person's pace until the focus comes back to a control it held
// before; the controls reached, from the first, one round.
std::vector<FocusStop> tab_round(MasterApp& app, GuiDriver& gui, Modifiers modifiers) {
    std::vector<FocusStop> round;
    for (int presses = 0; presses < 200; ++presses) {
        gui.key(app, Key::Tab, modifiers);
        const std::optional<FocusStop> now = focused_control();
        if (!now) break;
        if (std::ranges::any_of(round, [&](const FocusStop& s) { return s.id == now->id; })) {
            // A round ends where it began; anything else skipped or repeated a control.
            if (now->id != round.front().id) round.push_back(*now);
            break;
        }
        round.push_back(*now);
    }
    return round;
}

// With hints off and the first frames drawn, the dialog `open` makes, then the loop's
// idle frames after it.
void open_focus_dialog(GuiTestApp& t, GuiDriver& gui, const std::function<void(MasterApp&, GuiDriver&)>& open) {
    t.app.settings.show_hints = false;
    gui.frames(t.app, 2);
    open(t.app, gui);
    gui.idle(t.app, 300ms);
}

std::string describe(const std::vector<FocusStop>& stops) {
    std::ostringstream s;
    for (const FocusStop& f : stops) s << " (" << f.x << ", " << f.y << (f.outer_y != f.y ? " in a list" : "") << ")";
    return s.str();
}

TEST(DialogFocus, TabAndShiftTabVisitEveryControlOfEveryDialogOnceInTheOrderShown) {
    for (const FocusRow& row : focus_rows()) {
        GuiTestApp t;
        GuiDriver gui;
        open_focus_dialog(t, gui, row.open);
        ASSERT_FALSE(t.app.dialogs.empty()) << row.name;

        const std::vector<FocusStop> forward = tab_round(t.app, gui, Modifiers{});
        EXPECT_EQ(forward.size(), row.controls) << row.name << ":" << describe(forward);
        // Each control below the one before it, or beside it on the right, but for the step
        // from the last control back to the first.
        std::size_t steps_back = 0;
        for (std::size_t i = 0; i < forward.size() && forward.size() > 1; ++i) {
            if (!shown_after(forward[i], forward[(i + 1) % forward.size()])) ++steps_back;
        }
        if (!row.columns && forward.size() > 1) {
            EXPECT_EQ(steps_back, 1u) << row.name << ": not in the order shown:" << describe(forward);
        }
        // Back again: the same controls the other way round, ending where it began.
        const std::vector<FocusStop> backward = tab_round(t.app, gui, Modifiers::with_shift());
        std::vector<ImGuiID> expected;
        for (std::size_t i = 1; i <= forward.size(); ++i) expected.push_back(forward[forward.size() - i].id);
        std::vector<ImGuiID> got;
        for (const FocusStop& s : backward) got.push_back(s.id);
        EXPECT_EQ(got, expected) << row.name << ": Shift+Tab" << describe(backward);
    }
}

// Tab and Shift+Tab step exactly one control per press at any pace the program's loop
// sees them: one press a frame, with empty frames between or none; presses that waited
// together for a slow frame (a quick typist's press, release, press, release); the key
// held down while slow frames come. The order is the one a press at a person's pace gives.
TEST(DialogFocus, EveryTabStepsOneControlAtAnyPace) {
    struct Pace {
        const char* name;
        std::function<void(MasterApp&, GuiDriver&, Modifiers, int)> presses;
    };
    const auto one_a_frame = [](int empty_frames) {
        return [empty_frames](MasterApp& app, GuiDriver& gui, Modifiers modifiers, int presses) {
            for (int i = 0; i < presses; ++i) {
                gui.press(Key::Tab, modifiers);
                gui.frames(app, 1 + empty_frames);
            }
        };
    };
    const Pace paces[] = {
        {"one a frame", one_a_frame(0)},
        {"one empty frame between", one_a_frame(1)},
        {"three empty frames between", one_a_frame(3)},
        {"all in one frame's events", [](MasterApp& app, GuiDriver& gui, Modifiers modifiers, int presses) {
             for (int i = 0; i < presses; ++i) {
                 gui.key_event(Key::Tab, true, modifiers);
                 gui.key_event(Key::Tab, false, modifiers);
             }
             gui.frames(app);
         }},
        // Held down while frames come every 100 ms: the toolkit repeats the key in every
        // frame once the repeat delay has passed, so that a repeat comes in the frame
        // that applies the step of the one before.
        {"held down until it repeated", [](MasterApp& app, GuiDriver& gui, Modifiers modifiers, int presses) {
             ImGuiIO& io = ImGui::GetIO();
             const float frame_delta = io.DeltaTime;
             io.DeltaTime = 0.1f;
             gui.key_event(Key::Tab, true, modifiers);
             for (int seen = 0; seen < presses;) {
                 gui.hold_modifiers(modifiers);
                 gui.frames(app);
                 if (ImGui::IsKeyPressed(io.KeyMap[ImGuiKey_Tab], true)) ++seen;
             }
             gui.key_event(Key::Tab, false, modifiers);
             gui.frames(app);
             io.DeltaTime = frame_delta;
         }},
    };
    const std::pair<const char*, std::uint8_t> dialogs[] = {{"function 16", 16}, {"function 15", 15}};
    for (const auto& [dialog, code] : dialogs) {
        const auto open = [code = code](GuiTestApp& t, GuiDriver& gui) {
            open_focus_dialog(t, gui, function_dialog(code, [](FunctionDialog& d) { d.quantity_text = "3"; }));
        };
        std::vector<ImGuiID> order;
        {
            GuiTestApp t;
            GuiDriver gui;
            open(t, gui);
            for (const FocusStop& s : tab_round(t.app, gui, Modifiers{})) order.push_back(s.id);
        }
        ASSERT_GE(order.size(), 8u) << dialog;
        const int n = static_cast<int>(order.size());
        for (const Pace& pace : paces) {
            GuiTestApp t;
            GuiDriver gui;
            open(t, gui);
            // Forward by two, then three, round the dialog and past its first control
            // again; then back the same way.
            int at = -1;  // the place in `order` of the focused control; none yet
            for (const int back : {0, 1}) {
                const Modifiers modifiers = back ? Modifiers::with_shift() : Modifiers{};
                for (int done = 0, burst = 0; done < n + 2; ++burst) {
                    const int presses = burst % 2 ? 3 : 2;
                    pace.presses(t.app, gui, modifiers, presses);
                    gui.idle(t.app, 200ms);
                    done += presses;
                    at = ((back ? at - presses : at + presses) % n + n) % n;
                    const std::optional<FocusStop> now = focused_control();
                    ASSERT_TRUE(now) << dialog << ", " << pace.name;
                    const auto reached = std::ranges::find(order, now->id);
                    ASSERT_EQ(now->id, order[static_cast<std::size_t>(at)])
                        << dialog << ", " << pace.name << (back ? ", Shift+Tab" : ", Tab") << ": " << presses
                        << " presses reached control " << (reached - order.begin()) << " of " << n << ", not " << at;
                }
            }
        }
    }
}

// A line of a list picked with the pointer (a traffic frame, a Test Center log line) does
// not hold the keyboard: Tab and Shift+Tab go on to the dialog's controls, as they went
// before the click.
TEST(DialogFocus, TabLeavesAListLineThePointerPicked) {
    struct Case {
        const char* name;
        std::function<void(MasterApp&, GuiDriver&)> open;
        const char* list;  // the name of the list's child window ends with it
    };
    const Case cases[] = {
        {"communication traffic", [](MasterApp& app, GuiDriver& gui) {
             const Bytes request{0x00, 0x01, 0x00, 0x00, 0x00, 0x06, 0x01, 0x03, 0x00, 0x64, 0x00, 0x0A};
             for (int i = 0; i < 4; ++i) traffic_record(*app.traffic, i % 2 ? 1 : 0, request);
             run(app, gui, Action::Traffic);
         }, "##rows"},
        {"test center", [](MasterApp& app, GuiDriver& gui) {
             run(app, gui, Action::TestCenter);
             test::top_state<TestCenterDialog>(app)->center.log = {"1 Tx: 01 03 00 00 00 0A", "2 Rx: 01 03 02 00 00"};
         }, "##log"},
    };
    for (const Case& c : cases) {
        for (const Modifiers modifiers : {Modifiers{}, Modifiers::with_shift()}) {
            GuiTestApp t;
            GuiDriver gui;
            open_focus_dialog(t, gui, c.open);
            std::vector<ImGuiID> controls;
            for (const FocusStop& s : tab_round(t.app, gui, Modifiers{})) controls.push_back(s.id);
            const ImGuiWindow* w = gui.window(dialog_identity(t.app.dialogs.back()));
            ASSERT_TRUE(w) << c.name;
            const auto list = std::ranges::find_if(w->DC.ChildWindows, [&](const ImGuiWindow* child) {
                return std::string_view(child->Name).find(c.list) != std::string_view::npos;
            });
            ASSERT_NE(list, w->DC.ChildWindows.end()) << c.name;
            gui.click(ImVec2((*list)->Pos.x + 40, (*list)->Pos.y + 10));
            gui.idle(t.app, 300ms);
            ASSERT_EQ(ImGui::GetCurrentContext()->NavWindow, *list) << c.name << ": the click went to the list";
            gui.key(t.app, Key::Tab, modifiers);
            const std::optional<FocusStop> now = focused_control();
            ASSERT_TRUE(now) << c.name;
            EXPECT_NE(std::ranges::find(controls, now->id), controls.end())
                << c.name << (modifiers.shift ? ", Shift+Tab" : ", Tab") << ": the focus stayed in the list";
        }
    }
}

// Tab from the quantity reaches the list: Space turns the focused coil over, and what is
// typed after Tab lands in the value field Tab reached, not in the address or quantity.
TEST(DialogFocus, SpaceTurnsTheFocusedCoilAndTypingGoesToTheValueTabReached) {
    {
        GuiTestApp t;
        GuiDriver gui;
        gui.frames(t.app, 2);
        run(t.app, gui, Action::function_dialog(15));
        auto* d = test::top_state<FunctionDialog>(t.app);
        d->quantity_text = "3";
        gui.idle(t.app, 300ms);
        for (int i = 0; i < 6; ++i) gui.key(t.app, Key::Tab);  // Slave ID, Address, Dec, Quantity, coil 0, coil 1
        gui.key(t.app, Key::Space);
        EXPECT_EQ(d->coil_values, (std::vector<bool>{false, true, false}));
        gui.key(t.app, Key::Tab, Modifiers::with_shift());
        gui.key(t.app, Key::Space);
        EXPECT_EQ(d->coil_values, (std::vector<bool>{true, true, false}));
        EXPECT_EQ(d->quantity_text, "3");
    }
    {
        GuiTestApp t;
        GuiDriver gui;
        gui.frames(t.app, 2);
        run(t.app, gui, Action::function_dialog(16));
        auto* d = test::top_state<FunctionDialog>(t.app);
        gui.idle(t.app, 300ms);
        for (int i = 0; i < 6; ++i) gui.key(t.app, Key::Tab);  // Slave ID, Address, Dec, Quantity, Enron, Type
        gui.key(t.app, Key::Tab);
        gui.type(t.app, "12");
        gui.key(t.app, Key::Tab);
        gui.type(t.app, "-7");
        EXPECT_EQ(d->value_texts, (std::vector<std::string>{"12", "-7"}));
        EXPECT_EQ(d->address_text, "0");
        EXPECT_EQ(d->quantity_text, "2");
        EXPECT_EQ(d->slave_text, "1");
    }
}

}  // namespace
}  // namespace kestrix
