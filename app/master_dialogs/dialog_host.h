// The dialog host: draws every open DialogEntry as a titled window, oldest first, through
// its kind's content routine, and removes the entries that ask to close.
//
// The dialog table (dialog_table.cpp) has one row per DialogKind: the window title, the
// content routine and, for dialogs that send one-shot requests, the routine that takes
// the reply. A new dialog declares its state (derived from DialogState) and its
// routines in its own module and replaces its kind's row; kinds without a dialog yet
// show a plain placeholder window.
#pragma once

#include <optional>
#include <string_view>

#include <imgui.h>

#include "app/master_app/gui_context.h"
#include "app/master_app/master_app.h"
#include "core/comm/engine_event.h"

namespace kestrix {

// What the host hands a content routine each frame.
struct DialogFrame {
    MasterApp& app;
    GuiContext& gui;
    bool topmost = false;  // the most recently opened entry
    bool enter = false;    // this frame's plain Enter press: the default button acts
    // False once the window's close box was clicked in this frame; a routine may set it
    // back to keep the window (a scan with results asks first).
    bool* open = nullptr;
};

// Draws the content of one entry inside its window (between ImGui::Begin and End).
// True asks the host to close the entry. The routine may push new entries (they show
// from the next frame on; a push moves the list, so the entry and its state must not be
// touched after it) and change the app, but must not remove entries itself.
using DialogContentRoutine = bool (*)(DialogEntry& entry, DialogFrame& frame);

// Takes the one-shot reply for an entry that owns the request.
using DialogReplyRoutine = void (*)(MasterApp& app, GuiContext& gui, DialogEntry& entry, const EngineEvent& event);

struct DialogKindRow {
    DialogKind kind;
    std::string_view title;         // used when the state gives none
    DialogContentRoutine content;   // never null
    DialogReplyRoutine on_reply;    // null: replies are dropped
};

// The row of a kind.
const DialogKindRow& dialog_kind_row(DialogKind kind);
DialogReplyRoutine dialog_reply_routine(DialogKind kind);

// The size a resizable tool window of this kind starts with; none for the dialogs that
// fit their content (not resizable).
std::optional<ImVec2> resizable_default_size(DialogKind kind);

// The entry's window title: its state's, else its row's.
std::string dialog_title(const DialogEntry& entry);

// Draws every entry that was open when it started, oldest first. The topmost entry gets
// the frame's plain Enter press. Entries that ask to close, or whose close box was
// clicked, are removed after drawing.
void show_dialogs(MasterApp& app, GuiContext& gui);

// A content routine for kinds whose dialog does not exist yet: the kind's title and an
// OK button.
bool placeholder_dialog_content(DialogEntry& entry, DialogFrame& frame);

}  // namespace kestrix
