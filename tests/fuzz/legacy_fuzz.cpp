// read_legacy_document never crashes, and a window it reads survives the XML form:
// written as a poll document it reads back. (The XML form keeps face names to 31
// units, so a record whose face name fills all 32 changes once; after that the text
// is stable.)
#include <cstdint>
#include <cstdlib>

#include "core/files/legacy.h"
#include "core/files/mbp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto window = kestrix::read_legacy_document(std::span<const std::uint8_t>(data, size));
    if (!window.ok()) return 0;
    const std::string text = kestrix::write_poll_document(*window);
    auto back = kestrix::read_poll_document(text);
    if (!back.ok()) std::abort();
    const std::string again = kestrix::write_poll_document(*back);
    auto third = kestrix::read_poll_document(again);
    if (!third.ok() || kestrix::write_poll_document(*third) != again) std::abort();
    return 0;
}
