// Shared checks of the fuzz targets that write what they read as XML.
#pragma once

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/files/xml.h"

namespace kestrix::fuzz {

// Elements whose names and attribute names the writer can put into a start tag and read
// back as the same names.
inline bool writable_name(const XmlNode& n) {
    std::string_view s = n.name;
    if (s.empty() || s.front() == '/' || s.front() == '?' || s.front() == '!') return false;
    if (s.back() == '/') return false;
    // Attribute names are written unescaped: a quote, '=', '<', '>' or white space in one
    // would end it elsewhere when read back.
    for (const auto& attribute : n.attributes)
        if (attribute.first.find_first_of("\"'=<> \t\r\n") != std::string::npos) return false;
    return true;
}

// Whether every element of the trees has a writable name.
inline bool all_writable(const std::vector<const XmlNode*>& roots) {
    std::vector<const XmlNode*> work = roots;
    while (!work.empty()) {
        const XmlNode* n = work.back();
        work.pop_back();
        if (!writable_name(*n)) return false;
        for (const auto& c : n->children) work.push_back(&c);
    }
    return true;
}

inline bool all_writable(const XmlNode& root) { return all_writable(std::vector<const XmlNode*>{&root}); }

inline bool all_writable(const std::vector<XmlNode>& roots) {
    std::vector<const XmlNode*> work;
    for (const auto& e : roots) work.push_back(&e);
    return all_writable(work);
}

// Reads the text; what reads, with kept unknown elements that can be written, must
// write a text that reads back and writes the same text again.
template <class Read, class Write>
void check_round_trip(std::string_view text, Read read, Write write) {
    auto first = read(text);
    if (!first.ok() || !all_writable(first->unknown_elements)) return;
    const std::string written = write(*first);
    auto second = read(written);
    if (!second.ok()) std::abort();
    if (write(*second) != written) std::abort();
}

}  // namespace kestrix::fuzz
