// read_workspace_xml never crashes; a workspace it reads writes a file that reads back
// and writes the same text again.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "core/files/mbw.h"

namespace {

// Kept elements whose names can stand in a start tag and come back unchanged.
bool writable(const kestrix::Workspace& ws) {
    std::vector<const kestrix::XmlNode*> work;
    for (const auto& e : ws.unknown_elements) work.push_back(&e);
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
    auto ws = kestrix::read_workspace_xml(text);
    if (!ws.ok() || !writable(*ws)) return 0;
    const std::string written = kestrix::write_workspace_xml(*ws);
    auto back = kestrix::read_workspace_xml(written);
    if (!back.ok()) std::abort();
    if (kestrix::write_workspace_xml(*back) != written) std::abort();
    return 0;
}
