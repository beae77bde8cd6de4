// read_poll_document never crashes; a window it reads writes a document that reads
// back and writes the same text again.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/files/mbp.h"

namespace {

// Kept elements whose names can stand in a start tag and come back unchanged.
bool writable(const kestrix::PollWindow& w) {
    std::vector<const kestrix::XmlNode*> work;
    for (const auto& e : w.unknown_elements) work.push_back(&e);
    while (!work.empty()) {
        const kestrix::XmlNode* n = work.back();
        work.pop_back();
        std::string_view s = n->name;
        if (s.empty() || s.front() == '/' || s.front() == '?' || s.front() == '!' || s.back() == '/') return false;
        for (const auto& c : n->children) work.push_back(&c);
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto first = kestrix::read_poll_document(text);
    if (!first.ok() || !writable(*first)) return 0;
    const std::string written = kestrix::write_poll_document(*first);
    auto second = kestrix::read_poll_document(written);
    if (!second.ok()) std::abort();
    if (kestrix::write_poll_document(*second) != written) std::abort();
    return 0;
}
