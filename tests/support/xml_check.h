// Independent readers of the XML documents we write: xmllint and Python's xml module.
#pragma once

#include <string>

namespace kestrix::test {

// Empty when `xmllint --noout` accepts the text, else its complaint.
std::string xmllint_check(const std::string& text);

// Parses the text with Python's xml.etree.ElementTree and runs `script` with the root
// element bound to `root`; gives what the script prints, or the error.
std::string python_xml(const std::string& text, const std::string& script);

}  // namespace kestrix::test
