// The open dialogs, tool windows and message boxes of the graphical program: one
// DialogEntry each in MasterApp::dialogs, the last one topmost.
//
// Each kind's state is a record of its own module, derived from DialogState and owned
// by the entry; the dialog host (app/master_dialogs/dialog_host.h) finds the kind's
// content routine in its table by the entry's kind. A new dialog adds its state header
// and one row in that table; nothing here changes.
//
//   auto state = std::make_unique<ConnectionSetupState>(...);
//   push_dialog(app, DialogEntry(DialogKind::ConnectionSetup, std::move(state)));
//   if (auto* s = entry.state_as<ConnectionSetupState>()) ...
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kestrix {

enum class DialogKind : std::uint8_t {
    MessageBox = 0,
    Hint = 1,
    SaveChanges = 2,        // text F-1
    ConnectionSetup = 3,
    Definition = 4,         // Read/Write Definition
    EnterValue = 5,
    SetAll = 6,             // Set Slave ID / Set Scan Rate for all windows
    Function = 7,           // function dialog
    TestCenter = 8,
    AddressScan = 9,
    SlaveScan = 10,
    Traffic = 11,           // Communication Traffic
    ErrorCounters = 12,
    LogSetup = 13,
    ExcelLogSetup = 14,
    Chart = 15,             // Real Time Chart
    Strings = 16,
    Scaling = 17,
    ValueNames = 18,
    Colors = 19,
    BinaryNames = 20,
    Font = 21,
    GridSizing = 22,
    OverwriteOld = 23,      // overwrite an old-format document, text F-9
    PageSetup = 24,
};
inline constexpr std::size_t kDialogKindCount = 25;

constexpr std::uint8_t dialog_kind_code(DialogKind kind) { return static_cast<std::uint8_t>(kind); }

// The base of every kind's state record.
struct DialogState {
    virtual ~DialogState() = default;
    // The window title when it depends on the state (a message box's title, a function
    // dialog's function); empty: the title of the kind's row in the dialog table.
    virtual std::string title() const { return {}; }
    // A question the dialog asks in a window of its own waits for its answer (a scan
    // window that holds results asks before it closes): like a box, it holds the windows
    // behind it until it is answered.
    virtual bool asks() const { return false; }
    // Escape answers that question as its "No" does.
    virtual void answer_no() {}
};

struct DialogEntry {
    DialogEntry() = default;
    explicit DialogEntry(DialogKind k, std::unique_ptr<DialogState> s = nullptr) : kind(k), state(std::move(s)) {}

    DialogKind kind = DialogKind::MessageBox;
    // The dialog id for kinds 3 and above (set by push_dialog): owner of a one-shot
    // request, the dialog a reply goes to. 0 for kinds 0, 1 and 2.
    std::uint32_t id = 0;
    // The dialog counter's value taken by the push, for every kind: the order in which
    // entries were opened.
    std::uint32_t push_number = 0;
    // The number of the entry's window within its group of kinds (message boxes, hints,
    // save questions, the other dialogs), from 1: the lowest no other open entry of the
    // group holds, given by the dialog host when it first sees the entry (0 until then).
    // The windows of closed entries serve the next ones, so their count stays bounded by
    // the most entries open at once.
    std::uint32_t window_number = 0;
    // The host has drawn the entry's window: until then a window under its identity is
    // a closed entry's, not this one's.
    bool window_drawn = false;
    std::unique_ptr<DialogState> state;  // null for kinds without state (11, 15)

    // The state as its own record; null when the entry holds another one.
    template <class T>
    T* state_as() {
        return dynamic_cast<T*>(state.get());
    }
    template <class T>
    const T* state_as() const {
        return dynamic_cast<const T*>(state.get());
    }
};

// Kind 0: a message box. Texts equal to a marker (master_app.h) show the About box or
// the keyboard shortcuts list instead.
struct MessageBoxState final : DialogState {
    MessageBoxState(std::string t, std::string m) : title_text(std::move(t)), text(std::move(m)) {}
    std::string title() const override { return title_text; }
    std::string title_text;
    std::string text;
};

// Kind 1: a hint, shown at most once per run.
struct HintState final : DialogState {
    HintState(std::string i, std::string t) : hint_id(std::move(i)), text(std::move(t)) {}
    std::string hint_id;  // "H-3", ...
    std::string text;
};

// Kind 2: asks F-1 ("Save changes to {0}?") for one modified poll window.
struct SaveChangesState final : DialogState {
    SaveChangesState(std::uint32_t w, std::string n) : window_id(w), name(std::move(n)) {}
    std::uint32_t window_id;
    std::string name;  // the window title without its " *"
};

// Kind 23: asks F-9 before a document read from the older form is overwritten.
struct OverwriteOldState final : DialogState {
    OverwriteOldState(std::uint32_t w, std::string p) : window_id(w), path(std::move(p)) {}
    std::uint32_t window_id;
    std::string path;
};

}  // namespace kestrix
