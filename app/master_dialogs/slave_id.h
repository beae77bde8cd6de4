// The slave-ID field of the dialogs that set a window's slave ID, and the rule of the
// serial-line transports: there 0 is the broadcast address, which only a write may
// use, and 248 to 255 are reserved, so no device answers them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/result.h"
#include "core/comm/conn_settings.h"

namespace kestrix {

inline constexpr std::string_view kSerialSlaveIdMessage =
    "On serial-line transports the slave ID must be 1…247 (0 only for write functions).";

// Reads a slave-ID text for the connection type. A text that does not read, or a
// value outside 0..255 on an MBAP transport, fails with "Enter an integer between 0
// and 255."; on a serial-line transport a value outside 1..247 (0..247 when
// `broadcast_allowed`, for a write function) fails with kSerialSlaveIdMessage.
Result<std::uint8_t, std::string> read_slave_id_field(std::string_view text, ConnType conn_type,
                                                      bool broadcast_allowed);

}  // namespace kestrix
