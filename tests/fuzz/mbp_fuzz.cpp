// read_poll_document never crashes; a window it reads writes a document that reads
// back and writes the same text again.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/files/mbp.h"
#include "tests/fuzz/xml_round_trip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    kestrix::fuzz::check_round_trip(
        text, [](std::string_view t) { return kestrix::read_poll_document(t); },
        [](const kestrix::PollWindow& w) { return kestrix::write_poll_document(w); });
    return 0;
}
