// Feeds arbitrary text to the ASCII frame parser; an accepted frame must frame back to itself.
#include <cstdint>
#include <cstdlib>

#include "core/comm/frame.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestrix;
    auto parsed = parse_ascii_frame(ByteView(data, size));
    if (!parsed.ok()) return 0;
    Bytes again = ascii_frame(parsed->unit, parsed->pdu);
    auto reparsed = parse_ascii_frame(again);
    if (!reparsed.ok() || reparsed->unit != parsed->unit || reparsed->pdu != parsed->pdu) std::abort();
    return 0;
}
