// The window content of the Test Center: the input row with the saved-list choice, the
// checksum choice, the status, the buttons and the log list. Drawing changes only the
// TestCenter; what needs the application (Send, the file dialogs, the clipboard) is
// returned as requests that the caller carries out in the same frame.
#pragma once

#include "app/master_func/test_center.h"

namespace kestrix {

// What the user asked for in this frame.
struct TestCenterRequests {
    bool send = false;       // "Send", or the Enter press while no reply is awaited
    bool open_list = false;  // "Open list"
    bool save_list = false;  // "Save list"
    bool copy = false;       // "Copy"
};

// Draws the content into the current ImGui window. `enter_target`: this frame's plain
// Enter press was given to this window.
TestCenterRequests test_center_widgets(TestCenter& center, bool enter_target);

}  // namespace kestrix
