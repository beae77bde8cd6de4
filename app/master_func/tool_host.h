// What the test center and the scan windows need of the application: the link state, the
// engine's one-shot request under the application's one-shot owner, and message boxes.
// The GUI's application state provides it; tests give a scripted fake or one over a real
// engine.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/comm/engine.h"

namespace kestrix {

class ToolHost {
public:
    virtual ~ToolHost() = default;

    // A connection is open and its peer has not closed it.
    virtual bool is_connected() = 0;

    // Sends the request when the one-shot owner is idle and the engine accepts it, and then
    // makes the dialog `dialog_id` the owner: its reply comes back to that dialog. False when
    // the owner is busy or the engine refused; nothing was sent then.
    virtual bool submit_one_shot(std::uint32_t dialog_id, OneShotRequest request) = 0;

    // A message box with a title and a text, shown from the next frame on.
    virtual void show_message(std::string_view title, std::string_view text) = 0;
};

}  // namespace kestrix
