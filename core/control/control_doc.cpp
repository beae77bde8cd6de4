// The document commands: creating read and write documents, and closing them.
#include <algorithm>

#include "core/control/control_args.h"
#include "core/control/control_commands.h"

namespace kestrix {

namespace {

// What sets one doc.new_ command apart from the others; new_doc fills it from its template
// arguments.
struct NewDocKind {
    std::uint8_t function;
    std::int64_t lowest_slave;
    std::int64_t max_quantity;  // 1 for the single writes, which read no quantity
};

// The arguments are checked one after another, and the first bad one ends the call before any
// document is created.
Result<Json, ControlError> new_document(ControlApi& api, const Json& args, const NewDocKind& kind) {
    auto slave = ranged_int_arg(args, "slave", kind.lowest_slave, 255);
    if (!slave) return fail(slave.error());
    auto address = ranged_int_arg(args, "address", 0, 65535);
    if (!address) return fail(address.error());
    std::int64_t quantity = 1;
    if (kind.max_quantity > 1) {
        // The block must end within the 65536 addresses, so the limit shrinks near the top. A
        // holding read at address 65500 may take min(125, 65536 - 65500) = 36 registers. At
        // address 65535 the limit is still 1, so the range is never empty.
        auto q = ranged_int_arg(args, "quantity", 1, std::min<std::int64_t>(kind.max_quantity, 65536 - *address));
        if (!q) return fail(q.error());
        quantity = *q;
    }
    auto scan = ranged_int_arg(args, "scan_ms", 0, 3600000);
    if (!scan) return fail(scan.error());

    // The checks above make these casts lossless: slave is at most 255 and so fits 8 bits.
    PollWindow window = new_poll_window(static_cast<std::uint8_t>(*slave), kind.function,
                                        static_cast<std::uint32_t>(*address), static_cast<std::uint32_t>(quantity),
                                        static_cast<std::uint32_t>(*scan));
    auto id = api.create_control_doc(std::move(window), PollMode::cyclic);
    if (!id) return fail(id.error());
    if (is_write_function(kind.function)) {
        // A write document starts writing its (zero) values at once.
        const PollDocument& doc = *api.document(*id);
        // The values are taken from the stored document because window was moved from above. This
        // relies on a document created as cyclic having a poll_id.
        set_write_data(api.engine(), *doc.poll_id, doc.window.table.values);
    }
    return Json(*id);
}

// The limits are template arguments so that each instantiation is a plain function with the
// signature the command table stores.
template <std::uint8_t F, std::int64_t LowestSlave, std::int64_t MaxQuantity>
Result<Json, ControlError> new_doc(ControlApi& api, const Json& args) {
    return new_document(api, args, NewDocKind{F, LowestSlave, MaxQuantity});
}

Result<Json, ControlError> doc_close(ControlApi& api, const Json& args) {
    auto found = api.find_control_doc(args);
    if (!found) return fail(found.error());
    // Reached only when the lookup succeeded; otherwise its error is the reply and nothing is
    // closed.
    api.close_control_doc(found->id);
    return Json(nullptr);
}

// Slave ID 0 (broadcast) only for the writes.
constexpr ControlCommand kDocCommands[] = {
    {"doc.new_read_coils", new_doc<1, 1, 2000>},
    {"doc.new_read_discrete", new_doc<2, 1, 2000>},
    {"doc.new_read_holding", new_doc<3, 1, 125>},
    {"doc.new_read_input", new_doc<4, 1, 125>},
    {"doc.new_write_coil", new_doc<5, 0, 1>},
    {"doc.new_write_register", new_doc<6, 0, 1>},
    {"doc.new_write_coils", new_doc<15, 0, 1968>},
    {"doc.new_write_registers", new_doc<16, 0, 123>},
    {"doc.close", doc_close},
};

}  // namespace

ControlCommandTable doc_commands() { return kDocCommands; }

}  // namespace kestrix
