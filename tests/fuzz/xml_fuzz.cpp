// Parse, write and parse again: the second tree must equal the first, apart from the
// lines and the texts beside child elements that the writer does not keep.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/files/xml.h"
#include "tests/fuzz/xml_round_trip.h"

namespace {

using kestrix::XmlNode;
using kestrix::fuzz::all_writable;

bool same_tree(const XmlNode& a, const XmlNode& b) {
    std::vector<std::pair<const XmlNode*, const XmlNode*>> work{{&a, &b}};
    while (!work.empty()) {
        auto [x, y] = work.back();
        work.pop_back();
        if (x->name != y->name || x->attributes != y->attributes || x->children.size() != y->children.size()) {
            return false;
        }
        if (x->children.empty() && x->text != y->text) return false;
        for (std::size_t i = 0; i < x->children.size(); ++i) work.emplace_back(&x->children[i], &y->children[i]);
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto first = kestrix::parse_xml(text);
    if (!first.ok() || !all_writable(*first)) return 0;
    std::string written = kestrix::write_xml_document(*first);
    auto second = kestrix::parse_xml(written);
    if (!second.ok() || !same_tree(*first, *second)) std::abort();
    if (kestrix::write_xml_document(*second) != written) std::abort();
    XmlNode copy = kestrix::clone_node(*second);
    if (!(copy == *second)) std::abort();
    return 0;
}
