// read_workspace_xml never crashes; a workspace it reads writes a file that reads back
// and writes the same text again.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/files/mbw.h"
#include "tests/fuzz/xml_round_trip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    kestrix::fuzz::check_round_trip(
        text, [](std::string_view t) { return kestrix::read_workspace_xml(t); },
        [](const kestrix::Workspace& ws) { return kestrix::write_workspace_xml(ws); });
    return 0;
}
