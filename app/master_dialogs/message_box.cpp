/*
 * Supplies the contents of the message box, the About box, the hint and two questions. The
 * routines that take a dialog entry run once per frame, fetch their state from it and return true
 * when the dialog is to close; an entry without the expected state closes at once. Button presses
 * act directly on the application by saving settings, saving a document or closing a window. The
 * text helpers measure with ImGui's current font and style, so they need a window being drawn.
 */
#include "app/master_dialogs/message_box.h"

#include <algorithm>

#include "app/gui/app_icon.h"
#include "app/gui/fonts.h"
#include "app/master_app/documents.h"
#include "app/master_app/shortcuts_list.h"
#include "app/master_app/style.h"
#include "core/base/version.h"
#include "core/model/messages.h"

namespace kestrix {

namespace {

constexpr std::string_view kProductName = "Kestrix";
constexpr float kMessageWidth = 420.0f;

// Breaks the text at spaces so that no line is wider than the width (a word longer than
// it keeps its own line).
std::string wrapped_text(const std::string& text, float width) {
    ImFont* font = ImGui::GetFont();
    const float size = ImGui::GetFontSize();
    std::string out;
    const char* begin = text.c_str();
    const char* end = begin + text.size();
    const char* line = begin;
    while (line < end) {
        const char* wrap = font->CalcWordWrapPositionA(size / font->FontSize, line, end, width);
        // At least one byte is taken per pass; without this step the loop would never end when
        // nothing fits the width.
        if (wrap == line) wrap = line + 1;
        out.append(line, wrap);
        // A break goes only between pieces, and not after one that already ends in a newline,
        // which would leave an empty line.
        if (wrap < end && out.back() != '\n') out.push_back('\n');
        // Spaces at the break are skipped so that the next line does not begin with them.
        line = wrap;
        while (line < end && *line == ' ') ++line;
    }
    return out;
}

// The text, wrapped to the width, in a read-only field that lets the user select and copy it.
void selectable_text(const std::string& text) {
    std::string wrapped = wrapped_text(text, kMessageWidth);
    // The last line has no newline of its own, so two newlines make three lines.
    const int lines = 1 + static_cast<int>(std::count(wrapped.begin(), wrapped.end(), '\n'));
    const ImGuiStyle& style = ImGui::GetStyle();
    // The text was wrapped to the bare width, so the padding of both sides is added on top.
    const ImVec2 size(kMessageWidth + style.FramePadding.x * 2 + 4,
                      ImGui::GetTextLineHeight() * static_cast<float>(lines) + style.FramePadding.y * 2 + 2);
    // A clear background and no border make the field look like plain text. Both settings are
    // popped after the field so that later widgets keep their look.
    ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
    // The size counts the terminating null. The read-only flag keeps the field from editing this
    // local copy.
    ImGui::InputTextMultiline("##text", wrapped.data(), wrapped.size() + 1, size,
                              ImGuiInputTextFlags_ReadOnly | ImGuiInputTextFlags_NoHorizontalScroll);
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
}

void centred(float width) {
    const float avail = ImGui::GetContentRegionAvail().x;
    // With 420 available and a width of 96 the cursor moves right by 162. An item wider than the
    // space stays where it is.
    if (avail > width) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail - width) * 0.5f);
}

void centred_text(const char* text) {
    centred(ImGui::CalcTextSize(text).x);
    ImGui::TextUnformatted(text);
}

void gap(float points) { ImGui::Dummy(ImVec2(0, points)); }

}  // namespace

bool ok_button() { return ImGui::Button("OK"); }

std::optional<ImTextureID> about_icon_texture(Platform& platform) {
    return platform.textures.texture("about-" + std::string(kProductName), [] { return premultiplied(decode_app_icon()); });
}

void about_heading(std::string_view text) {
    // Without a loaded heading font the current font is used, drawn at the same size.
    ImFont* font = app_fonts().about_heading ? app_fonts().about_heading : ImGui::GetFont();
    const float size = 28.0f;
    const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
    centred(extent.x + 0.9f);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const ImU32 colour = active_palette().text_strong.u32();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddText(font, size, pos, colour, text.data(), text.data() + text.size());
    draw->AddText(font, size, ImVec2(pos.x + 0.9f, pos.y), colour, text.data(), text.data() + text.size());
    // Drawing through the draw list does not move the layout cursor, so this reserves the
    // heading's space, including the shift of the second pass.
    ImGui::Dummy(ImVec2(extent.x + 0.9f, extent.y));
}

void about_content(std::optional<ImTextureID> icon) {
    gap(10);
    centred(96);
    // Without an icon the same space is kept, so the lines below do not move up.
    if (icon) ImGui::Image(*icon, ImVec2(96, 96));
    else ImGui::Dummy(ImVec2(96, 96));
    gap(10);
    about_heading(kProductName);
    gap(2);
    centred_text(("Version " + std::string(program_version())).c_str());
    gap(12);
    centred_text("Poll, test and troubleshoot Modbus devices.");
    gap(14);
    centred_text("Linux x64");
    gap(10);
}

bool message_box_window(DialogEntry& entry, DialogFrame& frame) {
    const auto* state = entry.state_as<MessageBoxState>();
    if (!state) return true;
    bool about = false;
    if (state->text == keyboard_shortcuts_marker()) {
        keyboard_shortcuts_content();
    } else if (state->text == about_marker()) {
        about = true;
        about_content(about_icon_texture(frame.gui.platform));
    } else {
        selectable_text(state->text);
    }
    // The cursor has to move before the button is drawn. The width is the label plus the padding
    // on both sides.
    if (about) centred(ImGui::CalcTextSize("OK").x + ImGui::GetStyle().FramePadding.x * 2);
    // The button comes first in the condition so that it is still drawn in the frame where Enter
    // closes the box.
    return ok_button() || frame.enter;
}

bool hint_content(DialogEntry& entry, DialogFrame& frame) {
    const auto* state = entry.state_as<HintState>();
    if (!state) return true;
    selectable_text(state->text);
    if (ok_button() || frame.enter) return true;
    ImGui::SameLine();
    if (ImGui::Button("Don't show this hint again")) {
        suppress_hint(frame.app, state->hint_id);
        return true;
    }
    ImGui::SameLine();
    if (ImGui::Button("Turn off all hints")) {
        turn_off_hints(frame.app);
        return true;
    }
    return false;
}

void suppress_hint(MasterApp& app, const std::string& hint_id) {
    app.settings.hints_suppressed.push_back(hint_id);
    save_app_settings(app);
}

void turn_off_hints(MasterApp& app) {
    app.settings.show_hints = false;
    save_app_settings(app);
}

bool save_changes_content(DialogEntry& entry, DialogFrame& frame) {
    const auto* state = entry.state_as<SaveChangesState>();
    if (!state) return true;
    ImGui::TextUnformatted(fill_placeholders("F-1", {state->name}).c_str());
    MasterApp& app = frame.app;
    const std::uint32_t window_id = state->window_id;
    if (default_button("Yes")) {
        // A failed or cancelled save (or a window that is gone) leaves the question open.
        const auto index = window_index(app, window_id);
        // The window closes only after the save has reported success. Its position is looked up by
        // id at this moment, since the list can change while the question is open.
        if (index && save_document(app, frame.gui, *index, false)) {
            close_window(app, window_id);
            return true;
        }
        return false;
    }
    ImGui::SameLine();
    if (ImGui::Button("No")) {
        close_window(app, window_id);
        return true;
    }
    ImGui::SameLine();
    return ImGui::Button("Cancel");
}

bool overwrite_old_content(DialogEntry& entry, DialogFrame& frame) {
    const auto* state = entry.state_as<OverwriteOldState>();
    if (!state) return true;
    selectable_text(message_text("F-9"));
    MasterApp& app = frame.app;
    if (default_button("Yes")) {
        // The path is confirmed before the save starts, and this routine does not take that back
        // if the save fails or the window is gone.
        app.overwrite_confirmed.insert(state->path);
        if (auto index = window_index(app, state->window_id)) {
            // The confirmed path is saved to as it is, whatever the window's own path.
            std::optional<std::string> previous = app.windows[*index].document.path;
            app.windows[*index].document.path = state->path;
            // A failed save puts the earlier path back, so the document is not left pointing at a
            // file it was not saved to. The question closes either way.
            if (!save_document(app, frame.gui, *index, false)) app.windows[*index].document.path = previous;
        }
        return true;
    }
    ImGui::SameLine();
    return ImGui::Button("No");
}

}  // namespace kestrix
