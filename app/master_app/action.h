// Commands of the graphical program as values. Menus, the toolbar, keyboard shortcuts
// and the grid's context menu produce them; execute_action (executor.h) carries them out.
//
//   app.action_queue.push_back(Action::Save);                 // runs later in the frame
//   app.action_queue.push_back(Action::function_dialog(16));  // with its argument
#pragma once

#include <cstdint>

namespace kestrix {

struct Action {
    // The command codes; the value is the code of the command.
    enum class Code : std::uint8_t {
        New = 0,
        Open = 1,
        Save = 2,
        SaveAs = 3,
        Close = 4,
        Connect = 5,
        Disconnect = 6,
        QuickConnect = 7,
        Definition = 8,
        ReadWriteOnce = 9,
        ReadWriteDisabled = 10,
        SetSlaveIdAll = 11,
        SetScanRateAll = 12,
        ResetCounters = 13,
        ResetAllCounters = 14,
        ErrorCounters = 15,
        TestCenter = 16,
        AddressScan = 17,
        SlaveScan = 18,
        FunctionDialog = 19,  // byte argument: the Modbus function code
        Traffic = 20,
        SetFormat = 21,       // 32-bit argument: the DisplayFormat code
        Log = 22,
        LogOff = 23,
        ExcelLog = 24,
        ExcelLogOff = 25,
        Chart = 26,
        Strings = 27,
        BinaryNames = 28,
        Colors = 29,
        Scaling = 30,
        ValueNames = 31,
        ExportCsv = 32,
        ExportSlaveFile = 33,
        OpenWorkspace = 34,
        SaveWorkspace = 35,
        Exit = 36,
        UseAsDefault = 37,
        AutoConnect = 38,     // byte argument: 1 enable, 0 disable
        Cascade = 39,
        Tile = 40,
        Copy = 41,
        ResizeAll = 42,
        ResizeToFit = 43,
        Print = 44,
        PrintPreview = 45,
        PageSetup = 46,
        Minimize = 47,
        RestoreAll = 48,
        NextWindow = 49,
        PreviousWindow = 50,
        Help = 51,
        SelectAll = 52,
        Paste = 53,
        Cut = 54,
        Font = 55,
        GridSizing = 56,
        None = 57,
    };
    // Action::Save, Action::Connect, ... name the codes.
    using enum Code;
    static constexpr std::uint8_t kCodeCount = 58;

    Code code = Code::None;
    std::uint8_t byte_arg = 0;  // only FunctionDialog and AutoConnect
    std::uint32_t arg = 0;      // only SetFormat

    constexpr Action() = default;
    // An action without arguments converts from its code.
    constexpr Action(Code c, std::uint8_t byte = 0, std::uint32_t word = 0) : code(c), byte_arg(byte), arg(word) {}

    static constexpr Action function_dialog(std::uint8_t function) { return {FunctionDialog, function, 0}; }
    static constexpr Action set_format(std::uint32_t format) { return {SetFormat, 0, format}; }
    static constexpr Action auto_connect(bool on) { return {AutoConnect, static_cast<std::uint8_t>(on ? 1 : 0), 0}; }

    constexpr std::uint8_t code_value() const { return static_cast<std::uint8_t>(code); }
    constexpr bool operator==(const Action&) const = default;
};

// Whether a value is a command code (0 to 57).
constexpr bool action_code_valid(std::uint8_t value) { return value < Action::kCodeCount; }

}  // namespace kestrix
