#include "app/master_app/reused_windows.h"

#include <algorithm>
#include <cfloat>
#include <cstring>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/master_app/text_edit_session.h"

namespace kestrix {

namespace {

// The window a popup belongs to: the root window of the one that opened its chain of popups
// (a combo's list, a context menu and its submenus); for a popup not drawn yet, the window
// that had the focus when it was opened.
const ImGuiWindow* popup_owner(const ImGuiPopupData& popup) {
    const ImGuiWindow* w = popup.Window;
    while (w && (w->Flags & ImGuiWindowFlags_Popup) && w->ParentWindow) w = w->ParentWindow;
    if (w && !(w->Flags & ImGuiWindowFlags_Popup)) return w->RootWindow;
    return popup.SourceWindow ? popup.SourceWindow->RootWindow : nullptr;
}

// What the toolkit keeps by item ID for the window outside the window itself: its active
// and focused item with the text-edit state, its open popups, its tables, a drag of it.
void forget_items_of(ImGuiWindow* window) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    if (g.ActiveIdWindow && g.ActiveIdWindow->RootWindow == window) ImGui::ClearActiveID();
    end_idle_text_edit();
    if (g.NavWindow && g.NavWindow->RootWindow == window) {
        g.NavId = g.NavFocusScopeId = 0;
        g.NavIdIsAlive = false;
        g.NavInitRequest = false;
    }
    for (int level = 0; level < g.OpenPopupStack.Size; ++level) {
        if (popup_owner(g.OpenPopupStack[level]) == window) {
            ImGui::ClosePopupToLevel(level, false);  // and the popups it opened
            break;
        }
    }
    for (int n = 0; n < g.Tables.GetMapSize(); ++n) {
        ImGuiTable* table = g.Tables.TryGetMapData(n);
        if (!table || !table->OuterWindow || table->OuterWindow->RootWindow != window) continue;
        if (ImGuiTableSettings* settings = ImGui::TableSettingsFindByID(table->ID)) settings->ID = 0;
        ImGui::TableRemove(table);
    }
    if (g.MovingWindow && g.MovingWindow->RootWindow == window) g.MovingWindow = nullptr;
}

}  // namespace

std::uint32_t lowest_free_number(std::vector<std::uint32_t> taken) {
    std::ranges::sort(taken);
    std::uint32_t number = 1;
    for (std::uint32_t t : taken) {
        if (t == number) ++number;
        else if (t > number) break;
    }
    return number;
}

void start_window_over(const std::string& name) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ImGuiWindow* window = ImGui::FindWindowByName(name.c_str());
    if (!window) return;
    for (ImGuiWindow* w : g.Windows) {
        const bool child = (w->Flags & ImGuiWindowFlags_ChildWindow) && w->RootWindow == window;
        if (w != window && !child) continue;
        w->LastFrameActive = -1;  // appears again: its Appearing conditions apply
        w->WasActive = false;
        w->Collapsed = w->WantCollapseToggle = false;
        w->Size = w->SizeFull = w->ContentSize = w->ContentSizeIdeal = w->ContentSizeExplicit = ImVec2(0, 0);
        w->DC.CursorStartPos = w->DC.CursorMaxPos = w->DC.IdealMaxPos = w->Pos;
        w->Scroll = ImVec2(0, 0);
        w->ScrollTarget = ImVec2(FLT_MAX, FLT_MAX);
        w->ScrollbarX = w->ScrollbarY = false;
        w->AutoFitFramesX = w->AutoFitFramesY = 2;
        w->AutoFitOnlyGrows = false;
        w->StateStorage.Clear();
        w->NavLastChildNavWindow = nullptr;
        for (int layer = 0; layer < ImGuiNavLayer_COUNT; ++layer) {
            w->NavLastIds[layer] = 0;
            w->NavRectRel[layer] = ImRect();
        }
        w->SetWindowPosAllowFlags = w->SetWindowSizeAllowFlags = w->SetWindowCollapsedAllowFlags =
            ImGuiCond_Always | ImGuiCond_Once | ImGuiCond_FirstUseEver | ImGuiCond_Appearing;
        w->HiddenFramesCanSkipItems = 0;
    }
    const ImGuiNextWindowData& next = g.NextWindowData;
    const bool sized = (next.Flags & ImGuiNextWindowDataFlags_HasSize) && next.SizeVal.x > 0 && next.SizeVal.y > 0;
    window->HiddenFramesCannotSkipItems = sized ? 0 : 1;
    if (std::strcmp(window->Name, name.c_str()) != 0) {
        auto length = static_cast<std::size_t>(window->NameBufLen);
        window->Name = ImStrdupcpy(window->Name, &length, name.c_str());
        window->NameBufLen = static_cast<int>(length);
        window->DrawList->_OwnerName = window->Name;
    }
    forget_items_of(window);
}

}  // namespace kestrix
