#include "app/master_app/shortcuts_list.h"

#include <imgui.h>

namespace kestrix {

void keyboard_shortcuts_content() {
    // The list with its groups and filter arrives with the command executor.
    ImGui::TextUnformatted("Keyboard Shortcuts");
}

}  // namespace kestrix
