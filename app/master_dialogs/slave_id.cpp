/*
 * Turns slave-ID text into a byte, with the allowed range and the failure text chosen by the
 * transport.
 */
#include "app/master_dialogs/slave_id.h"

#include "app/master_dialogs/fields.h"

namespace kestrix {

Result<std::uint8_t, std::string> read_slave_id_field(std::string_view text, ConnType conn_type,
                                                      bool broadcast_allowed) {
    if (!is_serial_line(conn_type)) {
        auto id = read_int_field(text, 0, 255);
        if (!id) return fail(std::move(id.error()));
        return static_cast<std::uint8_t>(*id);
    }
    // Reads without a narrow range so that 300 fails with the serial message below, not the 0 to
    // 255 one.
    auto id = read_int_field(text, INT64_MIN, INT64_MAX);
    if (!id) return fail(int_range_message(0, 255));
    if (*id > 247 || *id < (broadcast_allowed ? 0 : 1)) return fail(std::string(kSerialSlaveIdMessage));
    return static_cast<std::uint8_t>(*id);
}

}  // namespace kestrix
