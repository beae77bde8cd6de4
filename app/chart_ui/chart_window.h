// The Real Time Chart tool window (dialog kind 15): the recording's buttons, the chart
// settings, the series rows, the CSV and PNG exports and the plot of the recorded points.
// It reads and edits the chart state of the MasterApp; the per-frame update records the
// samples, applies the end-of-span action and saves the stored settings.
#pragma once

#include "app/master_dialogs/dialog_host.h"

namespace kestrix {

// The content routine of the window; it never asks to close.
bool chart_window_content(DialogEntry& entry, DialogFrame& frame);

// The plot's widget id: one for the run, so its view survives closing the window.
ImGuiID chart_plot_id();

}  // namespace kestrix
