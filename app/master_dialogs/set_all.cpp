/*
 * Maps the mode flag to the dialog's title, starting text and upper bound, and checks the typed
 * text against them.
 */
#include "app/master_dialogs/set_all.h"

#include "app/master_dialogs/fields.h"
#include "app/master_dialogs/slave_id.h"

namespace kestrix {

std::string_view set_all_title(bool slave_mode) {
    return slave_mode ? "Set Slave ID for all windows" : "Set Scan Rate for all windows";
}

std::string set_all_initial_text(bool slave_mode) { return slave_mode ? "1" : "1000"; }

std::int64_t set_all_maximum(bool slave_mode) { return slave_mode ? 255 : 3600000; }

Result<std::uint32_t, std::string> check_set_all(bool slave_mode, std::string_view text,
                                                 ConnType conn_type) {
    auto value = read_int_field(text, 0, set_all_maximum(slave_mode));
    if (!value) return fail(std::move(value.error()));
    if (slave_mode) {
        // The plain range check has already refused "300" with the 0 to 255 message. This second
        // read adds the connection type's rules, and only its error is used.
        auto id = read_slave_id_field(text, conn_type, false);
        if (!id) return fail(std::move(id.error()));
    }
    return static_cast<std::uint32_t>(*value);
}

}  // namespace kestrix
