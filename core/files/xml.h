// The element tree of the program's XML documents, with its parser and writer.
//
// The parser reads the subset of XML that poll documents and workspaces use, in one
// pass and with an explicit stack of open elements. No operation on a tree recurses:
// copying, comparing, freeing and writing walk the tree with explicit stacks, so a
// deep tree costs heap, never call stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/result.h"

namespace kestrix {

// Deepest nesting of elements the parser accepts; the root element is level 1.
inline constexpr std::size_t kMaxXmlDepth = 256;

// One element: name, ordered attributes, its own character data, children, and the
// 1-based line of its start tag (0 for an element made by the builders).
struct XmlNode {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::string text;
    std::vector<XmlNode> children;
    std::size_t line = 0;

    XmlNode() = default;
    XmlNode(const XmlNode& other);
    XmlNode(XmlNode&& other) noexcept = default;
    XmlNode& operator=(const XmlNode& other);
    XmlNode& operator=(XmlNode&& other) noexcept;
    ~XmlNode();

    // Deep equality of every part, the line included.
    friend bool operator==(const XmlNode& a, const XmlNode& b);
};

// A parse failure: the message and the line where the failing construct begins.
struct XmlError {
    std::string message;
    std::size_t line = 0;
    friend bool operator==(const XmlError&, const XmlError&) = default;
};

// Bounds on what one parse builds. The parse stops with an error at the first element
// or attribute beyond them, before it reads further, so a refused text costs no more
// than an accepted one.
struct XmlLimits {
    std::size_t max_elements = std::numeric_limits<std::size_t>::max();
    std::size_t max_attributes = std::numeric_limits<std::size_t>::max();
    // What the bounds are for, as the error names it: "a poll document".
    std::string_view holder = "a document";
};

// Parses a whole UTF-8 text and gives its root element. Beyond a bound the error is
// xml_limit_text of it, at the line of the first element or attribute too many.
Result<XmlNode, XmlError> parse_xml(std::string_view text, const XmlLimits& limits = {});

// "the document has more than {n} {what}; {holder} holds at most {n}", `what` being
// "elements" or "attributes".
std::string xml_limit_text(std::size_t bound, std::string_view what, std::string_view holder);

// The elements (the root among them) and the attributes of a tree, as parse_xml counts
// them against its XmlLimits.
struct XmlCounts {
    std::size_t elements = 0;
    std::size_t attributes = 0;
};
XmlCounts count_xml(const XmlNode& root);

// The bound of `limits` that a tree of these counts passes, as xml_limit_text gives
// it; nothing when it is within both.
std::optional<std::string> xml_over_limit(const XmlCounts& counts, const XmlLimits& limits);

// Replaces the five predefined entity references; every other '&' stays as written.
std::string decode_entities(std::string_view text);
// Appends `text` to `out` with its entity references decoded.
void append_decoded(std::string& out, std::string_view text);

// Replaces '&', '<', '>' and '"' by entity references (the apostrophe stays).
std::string escape_xml(std::string_view text);
void append_escaped(std::string& out, std::string_view text);

// Appends the element's indented text form (three spaces per level of `depth`).
void write_xml_element(const XmlNode& node, std::size_t depth, std::string& out);

// The declaration line every saved document begins with.
inline constexpr std::string_view kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// The declaration line followed by the root written at depth 0.
std::string write_xml_document(const XmlNode& root);

// Lookups by exact name; the first occurrence counts.
std::optional<std::string_view> find_attribute(const XmlNode& node, std::string_view name);
const XmlNode* find_child(const XmlNode& node, std::string_view name);

// One child of a given name with its 0-based ordinal among the children of that name.
struct NamedChild {
    std::size_t ordinal;
    const XmlNode& node;
};

// The children of `parent` named `name`, in document order, as a forward range.
class ChildrenNamed {
public:
    class iterator {
    public:
        using value_type = NamedChild;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        NamedChild operator*() const { return {ordinal_, *cur_}; }
        iterator& operator++() {
            ++cur_;
            ++ordinal_;
            seek();
            return *this;
        }
        iterator operator++(int) {
            iterator t = *this;
            ++*this;
            return t;
        }
        friend bool operator==(const iterator& a, const iterator& b) { return a.cur_ == b.cur_; }

    private:
        friend class ChildrenNamed;
        iterator(const XmlNode* cur, const XmlNode* end, std::string_view name)
            : cur_(cur), end_(end), name_(name) {
            seek();
        }
        void seek() {
            while (cur_ != end_ && cur_->name != name_) ++cur_;
        }
        const XmlNode* cur_ = nullptr;
        const XmlNode* end_ = nullptr;
        std::string_view name_;
        std::size_t ordinal_ = 0;
    };

    ChildrenNamed(const XmlNode& parent, std::string_view name) : parent_(parent), name_(name) {}
    iterator begin() const {
        const XmlNode* b = parent_.children.data();
        return iterator(b, b + parent_.children.size(), name_);
    }
    iterator end() const {
        const XmlNode* e = parent_.children.data() + parent_.children.size();
        return iterator(e, e, name_);
    }

private:
    const XmlNode& parent_;
    std::string_view name_;
};

inline ChildrenNamed children_named(const XmlNode& node, std::string_view name) {
    return ChildrenNamed(node, name);
}

XmlNode clone_node(const XmlNode& node);

// Builders: each takes the element and gives it back changed, so calls can be chained.
XmlNode new_element(std::string_view name);
XmlNode with_text(XmlNode node, std::string_view value);
XmlNode with_text(XmlNode node, std::uint32_t value);
XmlNode with_attribute(XmlNode node, std::string_view name, std::string_view value);
XmlNode with_attribute(XmlNode node, std::string_view name, const char* value);
XmlNode with_attribute(XmlNode node, std::string_view name, std::int32_t value);
XmlNode with_attribute(XmlNode node, std::string_view name, std::uint32_t value);
XmlNode with_attribute(XmlNode node, std::string_view name, std::uint64_t value);
XmlNode with_attribute(XmlNode node, std::string_view name, double value);
XmlNode with_child(XmlNode node, XmlNode child);

// Decimal text of a signed 32-bit value.
std::string int_text(std::int32_t value);
// Decimal text of an unsigned value.
std::string uint_text(std::uint64_t value);
// Shortest text that reads back as the same double, never with an exponent:
// "65535", "6553.5", "-0", "NaN", "inf", "-inf".
std::string xml_float_text(double value);

}  // namespace kestrix
