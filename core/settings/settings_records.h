// The chart, default-window and page-setup records of the settings file.
// Plain values that hold what was read or set; their users apply the ranges.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace kestrix {

// Codes of ChartSettingsSer::action: what happens when recording reaches the span.
struct ChartAction {
    static constexpr std::uint32_t stop = 0;         // stop at end
    static constexpr std::uint32_t restart = 1;      // points cleared, time restarted
    static constexpr std::uint32_t continue_ = 2;    // go on recording
    static constexpr std::uint32_t auto_pan = 3;     // the view moves on by half spans
};

// Codes of ChartSettingsSer::legend_position.
struct LegendPosition {
    static constexpr std::uint32_t right = 0;
    static constexpr std::uint32_t bottom = 1;
    static constexpr std::uint32_t left = 2;
};

// Stored chart settings (key "chart"). Fields are in key order.
struct ChartSettingsSer {
    std::uint32_t x_axis_max = 100;  // span of the x-axis in seconds
    double y_left_min = 0.0;
    double y_left_max = 100.0;
    double y_right_min = 0.0;
    double y_right_max = 100.0;
    std::uint32_t action = ChartAction::stop;
    std::uint32_t legend_position = LegendPosition::right;
    std::uint32_t time_unit = 0;      // the chart keeps only zero / not zero
    bool white_background = false;    // white plot background whatever the theme

    friend bool operator==(const ChartSettingsSer&, const ChartSettingsSer&) = default;
};

// Definition and flags of a new poll window (key "default_window").
struct DefaultWindow {
    std::uint8_t slave_id = 1;
    std::uint8_t function = 3;        // Modbus function code (3 = read holding registers)
    std::uint32_t address = 0;
    std::uint32_t quantity = 10;
    std::uint32_t scan_rate = 1000;   // milliseconds
    bool enabled = true;
    bool stop_on_error = false;
    bool one_based = false;           // addresses shown from 1
    bool hide_names = false;          // name column hidden
    std::uint32_t rows_mode = 0;      // the poll window's rows choice
    bool hex_mode = false;            // addresses in hexadecimal
    bool enron = false;
    std::uint32_t response_delay = 0; // stored and written back only

    friend bool operator==(const DefaultWindow&, const DefaultWindow&) = default;
};

// Page setup of the printable page (key "page_setup").
struct PageSetup {
    std::string paper = "A4";          // "A4", "A3", "Letter" or "Legal" in the dialog
    bool landscape = false;
    std::array<float, 4> margins_mm = {15.0f, 15.0f, 15.0f, 15.0f};  // top, right, bottom, left
    float font_pt = 10.0f;
    bool grid_lines = true;
    bool show_title = true;
    std::string header;
    std::string footer;
    bool page_numbers = true;

    friend bool operator==(const PageSetup&, const PageSetup&) = default;
};

}  // namespace kestrix
