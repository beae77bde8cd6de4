// Message boxes (dialog kind 0), the About box, and the small questions: the hint, the
// save question of a modified window and the old-format overwrite question.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <imgui.h>

#include "app/master_dialogs/dialog_host.h"

namespace kestrix {

// The content of a message box: the About box for the About marker, the keyboard
// shortcuts list for its marker (compared with the whole text), else the text wrapped
// and selectable; below it the OK button, which (or Enter) closes the box.
bool message_box_window(DialogEntry& entry, DialogFrame& frame);

// The button "OK"; true when clicked.
bool ok_button();

// The About box: the icon at 96 x 96 points, the product name, version, description and
// platform lines, centred.
void about_content(std::optional<ImTextureID> icon);

// The product name line of the About box: 28 points, strong text colour, painted twice
// 0.9 points apart so that it looks bold.
void about_heading(std::string_view text);

// The icon texture of the About box, made once per run under the name "about-Kestrix".
std::optional<ImTextureID> about_icon_texture(Platform& platform);

// Kind 1: the hint text with "OK" (also the Enter press while the hint is the last
// entry), "Don't show this hint again" (its id joins hints_suppressed) and "Turn off all
// hints" (show_hints off); both of these save the settings.
bool hint_content(DialogEntry& entry, DialogFrame& frame);
// The two hint buttons: the id joins hints_suppressed (even when listed already), or
// show_hints goes off; the settings file is written (a failure is not reported).
void suppress_hint(MasterApp& app, const std::string& hint_id);
void turn_off_hints(MasterApp& app);
// Kind 2: "Save changes to {0}?" with "Yes" (the default: saves, then closes the window
// and the question; a failed or cancelled save keeps both open), "No" (closes the window
// unsaved) and "Cancel" (keeps it).
bool save_changes_content(DialogEntry& entry, DialogFrame& frame);
// Kind 23: the old-format overwrite question with "Yes" (the default: confirms the path
// for this run and saves) and "No".
bool overwrite_old_content(DialogEntry& entry, DialogFrame& frame);

}  // namespace kestrix
