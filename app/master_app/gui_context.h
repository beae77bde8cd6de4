// What one frame of the GUI hands to the per-frame update and everything it calls: the
// desktop services, the frame's input and the request for the next frame.
#pragma once

#include <chrono>
#include <optional>

#include "app/gui/input.h"
#include "app/gui/platform.h"

namespace kestrix {

struct GuiContext {
    Platform& platform;
    FrameInput& input;
    // The latest time from now at which the next frame must be drawn; none: only on input.
    std::optional<std::chrono::milliseconds> next_frame_within;

    // Asks for the next frame within the time; an earlier request stays.
    void request_frame_within(std::chrono::milliseconds within) {
        if (!next_frame_within || within < *next_frame_within) next_frame_within = within;
    }
};

}  // namespace kestrix
