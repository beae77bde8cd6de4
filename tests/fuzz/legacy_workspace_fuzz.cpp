// read_legacy_workspace never crashes, and a workspace it reads is saved in the XML
// form and reads back.
#include <cstdint>
#include <cstdlib>

#include "core/files/legacy.h"
#include "core/files/mbw.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto ws = kestrix::read_legacy_workspace(std::span<const std::uint8_t>(data, size));
    if (!ws.ok()) return 0;
    auto back = kestrix::read_workspace_xml(kestrix::write_workspace_xml(*ws));
    if (!back.ok()) std::abort();
    return 0;
}
