/*
 * Turns XML text into a tree of XmlNode values and back, and builds, searches and counts such
 * trees. parse_xml runs a Parser over the text: a start tag puts a node on a stack, character data
 * goes to the node on top, and the matching end tag moves that node into its parent or makes it
 * the root. Writing goes the other way and escapes attribute values and leaf text where reading
 * decoded them. A node owns its children by value, so the copy, move and destroy members have to
 * handle long chains of nodes themselves.
 */
#include "core/files/xml.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "core/base/utf8.h"

namespace kestrix {

namespace {

// Frees a list of nodes without recursing: every node that still has children is
// moved onto a work list before it is destroyed, so each destructor that runs sees
// only children without children of their own.
void release_deep(std::vector<XmlNode>&& list) {
    // For a chain a > b > c > d, destroying a moves b here. Taking b out again moves c here, so b
    // is destroyed with an emptied child, and c then goes with the leaf d.
    std::vector<XmlNode> pending;
    for (auto& c : list) {
        if (!c.children.empty()) pending.push_back(std::move(c));
    }
    // What is left here is leaves and nodes whose children were moved away, so clearing goes one
    // level deep.
    list.clear();
    while (!pending.empty()) {
        XmlNode n = std::move(pending.back());
        pending.pop_back();
        // Runs before n goes out of scope, because n's destructor must find no grandchildren.
        for (auto& c : n.children) {
            if (!c.children.empty()) pending.push_back(std::move(c));
        }
    }
}

// Tells whether the default destruction of a list would go deeper than one level. Nodes with only
// leaves below them, the common case, then skip the work list and its allocation.
bool has_grandchildren(const std::vector<XmlNode>& list) {
    for (const auto& c : list) {
        if (!c.children.empty()) return true;
    }
    return false;
}

// Copies everything but the children; copy_children and the copy constructor deal with those
// separately.
void copy_shallow(const XmlNode& src, XmlNode& dst) {
    dst.name = src.name;
    dst.attributes = src.attributes;
    dst.text = src.text;
    dst.line = src.line;
}

// Copies the children of `src` below `dst` (whose children are empty) without recursing.
void copy_children(const XmlNode& src, XmlNode& dst) {
    if (src.children.empty()) return;
    // Pairs of a source node and its copy whose children are still to be made. The order of work
    // does not matter, since each child is written to the index it has in the source.
    std::vector<std::pair<const XmlNode*, XmlNode*>> work;
    work.emplace_back(&src, &dst);
    while (!work.empty()) {
        auto [s, d] = work.back();
        work.pop_back();
        // The vector is sized once, before pointers into it are kept.
        d->children.resize(s->children.size());
        for (std::size_t i = 0; i < s->children.size(); ++i) {
            copy_shallow(s->children[i], d->children[i]);
            // Leaves are complete after the shallow copy, so only nodes with children go back on
            // the list.
            if (!s->children[i].children.empty()) work.emplace_back(&s->children[i], &d->children[i]);
        }
    }
}

bool shallow_equal(const XmlNode& a, const XmlNode& b) {
    // The child counts are part of this test because operator== then walks both child lists with
    // one index. Without it, y->children[i] could run past the end.
    return a.line == b.line && a.name == b.name && a.text == b.text && a.attributes == b.attributes &&
           a.children.size() == b.children.size();
}

std::size_t count_newlines(const char* p, const char* end) {
    std::size_t n = 0;
    while (p < end) {
        // Jumps from one line feed to the next with memchr rather than testing each character. A
        // carriage return is not counted, so "\r\n" is one line.
        const void* q = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
        if (!q) break;
        ++n;
        p = static_cast<const char*>(q) + 1;
    }
    return n;
}

const char* find_seq(const char* from, const char* end, std::string_view seq) {
    // The view ends at `end`, so a sequence cut off by the end of the text is not found and gives
    // null.
    std::string_view hay(from, static_cast<std::size_t>(end - from));
    auto pos = hay.find(seq);
    return pos == std::string_view::npos ? nullptr : from + pos;
}

bool is_quote(char c) { return c == '"' || c == '\''; }

}  // namespace

// ---------------------------------------------------------------------------
// Node lifetime

XmlNode::XmlNode(const XmlNode& other)
    : name(other.name), attributes(other.attributes), text(other.text), line(other.line) {
    // The member list leaves children empty, which copy_children relies on.
    copy_children(other, *this);
}

XmlNode& XmlNode::operator=(const XmlNode& other) {
    if (this != &other) {
        // The full copy is made before anything here changes. `other` may therefore be a node
        // below this one, and a failed allocation leaves this node as it was.
        XmlNode copy(other);
        *this = std::move(copy);
    }
    return *this;
}

XmlNode& XmlNode::operator=(XmlNode&& other) noexcept {
    if (this != &other) {
        // `other` may live inside our own children: take its parts before freeing them.
        std::vector<XmlNode> old = std::move(children);
        name = std::move(other.name);
        attributes = std::move(other.attributes);
        text = std::move(other.text);
        children = std::move(other.children);
        line = other.line;
        // `old` still holds any node that `other` referred to, so it is freed last, after every
        // part has been taken over.
        if (has_grandchildren(old)) release_deep(std::move(old));
    }
    return *this;
}

XmlNode::~XmlNode() {
    // Moving the children out leaves an empty vector for the member's own destruction. Without
    // this step each level of the tree would add a destructor call to the stack.
    if (has_grandchildren(children)) release_deep(std::move(children));
}

bool operator==(const XmlNode& a, const XmlNode& b) {
    if (!shallow_equal(a, b)) return false;
    // Holds pairs that already passed shallow_equal, so x and y have equally many children. A leaf
    // pair is settled by that test and is never added.
    std::vector<std::pair<const XmlNode*, const XmlNode*>> work;
    work.emplace_back(&a, &b);
    while (!work.empty()) {
        auto [x, y] = work.back();
        work.pop_back();
        for (std::size_t i = 0; i < x->children.size(); ++i) {
            const XmlNode& cx = x->children[i];
            const XmlNode& cy = y->children[i];
            if (!shallow_equal(cx, cy)) return false;
            if (!cx.children.empty()) work.emplace_back(&cx, &cy);
        }
    }
    return true;
}

XmlNode clone_node(const XmlNode& node) { return XmlNode(node); }

// ---------------------------------------------------------------------------
// Entities

void append_decoded(std::string& out, std::string_view text) {
    std::size_t amp = text.find('&');
    if (amp == std::string_view::npos) {
        out.append(text);
        return;
    }
    std::size_t from = 0;
    while (amp != std::string_view::npos) {
        // Copies the run of plain characters before the '&' in one piece.
        out.append(text.substr(from, amp - from));
        std::string_view rest = text.substr(amp);
        char rep = 0;
        std::size_t len = 0;
        if (rest.starts_with("&lt;")) {
            rep = '<', len = 4;
        } else if (rest.starts_with("&gt;")) {
            rep = '>', len = 4;
        } else if (rest.starts_with("&quot;")) {
            rep = '"', len = 6;
        } else if (rest.starts_with("&apos;")) {
            rep = '\'', len = 6;
        } else if (rest.starts_with("&amp;")) {
            rep = '&', len = 5;
        }
        // A length of 0 means no known reference begins here. The '&' is then copied alone and the
        // search goes on right behind it, so "&#65;" comes out unchanged.
        if (len) {
            out.push_back(rep);
            from = amp + len;
        } else {
            out.push_back('&');
            from = amp + 1;
        }
        // The search continues in the source behind the reference, not in the output, so nothing
        // is decoded twice: "&amp;lt;" gives "&lt;" and not "<".
        amp = text.find('&', from);
    }
    out.append(text.substr(from));
}

std::string decode_entities(std::string_view text) {
    std::string out;
    // Decoding never lengthens a text, so this one allocation is enough.
    out.reserve(text.size());
    append_decoded(out, text);
    return out;
}

void append_escaped(std::string& out, std::string_view text) {
    // `from` marks the start of the run not yet copied. For "a<b" the loop stops at i = 1, appends
    // "a" and "&lt;" and sets `from` to 2; the last append then adds "b".
    std::size_t from = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char* rep;
        switch (text[i]) {
            case '&': rep = "&amp;"; break;
            case '<': rep = "&lt;"; break;
            case '>': rep = "&gt;"; break;
            case '"': rep = "&quot;"; break;
            default: continue;
        }
        out.append(text.substr(from, i - from));
        out.append(rep);
        from = i + 1;
    }
    out.append(text.substr(from));
}

std::string escape_xml(std::string_view text) {
    std::string out;
    // A first estimate only: every escaped character makes the output longer than the input.
    out.reserve(text.size());
    append_escaped(out, text);
    return out;
}

// ---------------------------------------------------------------------------
// Parser

namespace {

// Holds the state of one parse and is meant for a single run() call. It keeps a view of the text
// and a reference to the limits, so both must outlive it.
class Parser {
public:
    Parser(std::string_view text, const XmlLimits& limits) : text_(text), limits_(limits) {}

    Result<XmlNode, XmlError> run();

private:
    XmlError error(std::string msg, std::size_t line) { return XmlError{std::move(msg), line}; }
    std::string over_limit(std::size_t limit, std::string_view what) const {
        return xml_limit_text(limit, what, limits_.holder);
    }
    // Reads the content of a start tag into `node`; gives an error message or nothing.
    std::optional<std::string> read_tag_content(std::string_view content, XmlNode& node);
    void place(XmlNode&& node);

    std::string_view text_;
    const XmlLimits& limits_;
    // Line of the current position, 1-based. Each branch of run() must add the line feeds it
    // passes over, or later nodes and errors get wrong lines.
    std::size_t line_ = 1;
    // Both counters cover the whole document, not one element, and are raised before the
    // comparison with their limit, so exactly the limit is still accepted.
    std::size_t elements_ = 0;
    std::size_t attributes_ = 0;
    // The open elements, outermost first. A node stays here until its end tag and joins its
    // parent's children only then, so the parent's vector never holds an unfinished node.
    std::vector<XmlNode> stack_;
    std::optional<XmlNode> root_;
};

// Takes the text between '<' and '>' with a closing '/' already removed. The name runs to the
// first white space; after that each round of the loop consumes one attribute and fails at the
// first one that breaks the form.
std::optional<std::string> Parser::read_tag_content(std::string_view content, XmlNode& node) {
    content = trim_white_space(content);
    std::size_t i = 0;
    while (i < content.size() && white_space_at(content, i) == 0) ++i;
    node.name.assign(content.substr(0, i));
    std::string_view rest = content.substr(i);
    while (true) {
        std::size_t skip = 0;
        while (std::size_t n = white_space_at(rest, skip)) skip += n;
        rest.remove_prefix(skip);
        if (rest.empty()) return std::nullopt;
        // Counted before the attribute is examined, so with a limit of 2 the third one stops the
        // parse even if it is malformed.
        if (++attributes_ > limits_.max_attributes) return over_limit(limits_.max_attributes, "attributes");
        std::size_t eq = rest.find('=');
        if (eq == std::string_view::npos) return "bad attribute";
        std::string_view name = trim_white_space(rest.substr(0, eq));
        std::size_t v = eq + 1;
        while (std::size_t n = white_space_at(rest, v)) v += n;
        if (v >= rest.size() || !is_quote(rest[v])) return "unquoted attribute";
        char q = rest[v];
        // Looks for the same quote character that opened the value, so the other kind may appear
        // inside it.
        std::size_t close = rest.find(q, v + 1);
        if (close == std::string_view::npos) return "unterminated attribute";
        auto& attr = node.attributes.emplace_back();
        attr.first.assign(name);
        // Takes the value without its quotes. For x="ab" v is 2 and close is 5, so two characters
        // are taken from index 3.
        append_decoded(attr.second, rest.substr(v + 1, close - v - 1));
        rest.remove_prefix(close + 1);
    }
}

// Hands a finished element to the innermost open one. The caller must have popped the element
// itself first, or it would be placed in its own children.
void Parser::place(XmlNode&& node) {
    if (!stack_.empty()) {
        stack_.back().children.push_back(std::move(node));
    } else {
        root_ = std::move(node);
    }
}

Result<XmlNode, XmlError> Parser::run() {
    if (text_.empty()) return fail(error("empty document", 1));
    const char* const begin = text_.data();
    const char* const end = begin + text_.size();
    const char* p = begin;
    while (p < end) {
        if (*p != '<') {
            const void* lt = std::memchr(p, '<', static_cast<std::size_t>(end - p));
            const char* stop = lt ? static_cast<const char*>(lt) : end;
            line_ += count_newlines(p, stop);
            // Text outside any element is dropped, but its line feeds have been counted. Runs
            // before and after a child are joined in the parent's text, line breaks and
            // indentation included.
            if (!stack_.empty()) {
                append_decoded(stack_.back().text, std::string_view(p, static_cast<std::size_t>(stop - p)));
            }
            p = stop;
            continue;
        }
        // Taken before line_ moves on, so an error names the line where the tag or comment begins,
        // even if it spans several.
        const std::size_t at_line = line_;
        // The text is a view without a terminator, so each look at p[1] to p[3] is guarded by this
        // count.
        const std::size_t left = static_cast<std::size_t>(end - p);
        if (left >= 2 && p[1] == '?') {
            const char* q = find_seq(p + 1, end, "?>");
            if (!q) return fail(error("unterminated declaration", at_line));
            line_ += count_newlines(p, q + 2);
            p = q + 2;
            continue;
        }
        if (left >= 4 && p[1] == '!' && p[2] == '-' && p[3] == '-') {
            const char* q = find_seq(p + 2, end, "-->");
            if (!q) return fail(error("unterminated comment", at_line));
            line_ += count_newlines(p, q + 3);
            p = q + 3;
            continue;
        }
        if (left >= 2 && p[1] == '/') {
            const void* gt = std::memchr(p + 2, '>', left - 2);
            if (!gt) return fail(error("unterminated end tag", at_line));
            const char* g = static_cast<const char*>(gt);
            line_ += count_newlines(p, g + 1);
            std::string_view name = trim_white_space(std::string_view(p + 2, static_cast<std::size_t>(g - p - 2)));
            if (stack_.empty()) return fail(error("unexpected end tag", at_line));
            XmlNode node = std::move(stack_.back());
            stack_.pop_back();
            // The names must match exactly, case included. White space around the name in the end
            // tag was trimmed above.
            if (node.name != name) {
                return fail(error("mismatched end tag </" + std::string(name) + "> for <" + node.name + ">",
                                  at_line));
            }
            place(std::move(node));
            p = g + 1;
            continue;
        }
        // A start tag: it ends at the first '>' outside quotes.
        const char* q = p + 1;
        std::size_t newlines = 0;
        char quote = 0;
        for (; q < end; ++q) {
            char c = *q;
            // Comes before the quote test so that line feeds inside attribute values are counted
            // too.
            if (c == '\n') {
                ++newlines;
            } else if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '>') {
                break;
            } else if (is_quote(c)) {
                quote = c;
            }
        }
        if (q >= end) return fail(error("unterminated tag", at_line));
        line_ += newlines;
        std::string_view content(p + 1, static_cast<std::size_t>(q - p - 1));
        // For <a/> the content is "a/". The slash is cut off here so that it does not become part
        // of the name.
        bool self_closing = !content.empty() && content.back() == '/';
        if (self_closing) content.remove_suffix(1);
        // The stack holds the ancestors of this element. With 255 open it becomes level 256 and is
        // accepted; with 256 open it is refused, self-closing or not.
        if (stack_.size() >= kMaxXmlDepth) {
            return fail(error("elements nested deeper than " + std::to_string(kMaxXmlDepth), at_line));
        }
        if (++elements_ > limits_.max_elements) {
            return fail(error(over_limit(limits_.max_elements, "elements"), at_line));
        }
        XmlNode node;
        node.line = at_line;
        if (auto msg = read_tag_content(content, node)) return fail(error(std::move(*msg), at_line));
        // A self-closing element has no end tag to wait for, so it goes straight to its parent, or
        // becomes the root when nothing is open.
        if (self_closing) {
            place(std::move(node));
        } else {
            stack_.push_back(std::move(node));
        }
        p = q + 1;
    }
    // Elements are still open, so the error names the last line reached, not the line of an
    // unclosed tag.
    if (!stack_.empty()) return fail(error("unexpected end of file", line_));
    // Reached when the text holds no element, for example only a declaration and comments.
    if (!root_) return fail(error("empty document", 1));
    return std::move(*root_);
}

}  // namespace

Result<XmlNode, XmlError> parse_xml(std::string_view text, const XmlLimits& limits) {
    return Parser(text, limits).run();
}

// ---------------------------------------------------------------------------
// Writer

namespace {

// Leaves out the closing '>' so that the caller can end the tag with "/>" or with ">".
void open_tag(const XmlNode& node, std::size_t depth, std::string& out) {
    out.append(depth * 3, ' ');
    out.push_back('<');
    out.append(node.name);
    for (const auto& [name, value] : node.attributes) {
        out.push_back(' ');
        out.append(name);
        out.append("=\"");
        append_escaped(out, value);
        out.push_back('"');
    }
}

void close_tag(const XmlNode& node, std::size_t depth, std::string& out) {
    out.append(depth * 3, ' ');
    out.append("</");
    out.append(node.name);
    out.append(">\n");
}

// Writes an element that has no children, complete.
void leaf(const XmlNode& node, std::size_t depth, std::string& out) {
    open_tag(node, depth, out);
    // An empty text gives the short form <a/>. Otherwise the text is put directly between the
    // tags, since added white space would be read back as part of it.
    if (node.text.empty()) {
        out.append("/>\n");
    } else {
        out.push_back('>');
        append_escaped(out, node.text);
        out.append("</");
        out.append(node.name);
        out.append(">\n");
    }
}

}  // namespace

void write_xml_element(const XmlNode& node, std::size_t depth, std::string& out) {
    // Text is written for elements without children; an element that has children gets its tags
    // and the children, each on lines of their own.
    if (node.children.empty()) {
        leaf(node, depth, out);
        return;
    }
    // An element whose start tag is written and whose end tag is still due; `next` is the index of
    // the child to write next.
    struct Frame {
        const XmlNode* node;
        std::size_t depth;
        std::size_t next;
    };
    std::vector<Frame> stack;
    open_tag(node, depth, out);
    out.append(">\n");
    stack.push_back({&node, depth, 0});
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.node->children.size()) {
            close_tag(*top.node, top.depth, out);
            stack.pop_back();
            continue;
        }
        // `next` is advanced before the child is pushed, so when the child's frame is gone the
        // parent goes on with the following one.
        const XmlNode& child = top.node->children[top.next++];
        std::size_t d = top.depth + 1;
        if (child.children.empty()) {
            leaf(child, d, out);
        } else {
            open_tag(child, d, out);
            out.append(">\n");
            stack.push_back({&child, d, 0});  // `top` is not used after this
        }
    }
}

std::string xml_limit_text(std::size_t bound, std::string_view what, std::string_view holder) {
    const std::string n = std::to_string(bound);
    return "the document has more than " + n + " " + std::string(what) + "; " + std::string(holder) +
           " holds at most " + n;
}

XmlCounts count_xml(const XmlNode& root) {
    XmlCounts counts;
    // Visits nodes in no particular order, which is enough for sums. The root is in the list from
    // the start and is counted like the others.
    std::vector<const XmlNode*> work{&root};
    while (!work.empty()) {
        const XmlNode* node = work.back();
        work.pop_back();
        ++counts.elements;
        counts.attributes += node->attributes.size();
        for (const XmlNode& child : node->children) work.push_back(&child);
    }
    return counts;
}

std::optional<std::string> xml_over_limit(const XmlCounts& counts, const XmlLimits& limits) {
    // A count equal to the bound is within it, as in the parser. When both bounds are passed, the
    // elements are the ones reported.
    if (counts.elements > limits.max_elements) return xml_limit_text(limits.max_elements, "elements", limits.holder);
    if (counts.attributes > limits.max_attributes) {
        return xml_limit_text(limits.max_attributes, "attributes", limits.holder);
    }
    return std::nullopt;
}

std::string write_xml_document(const XmlNode& root) {
    std::string out(kXmlDeclaration);
    write_xml_element(root, 0, out);
    return out;
}

// ---------------------------------------------------------------------------
// Lookups

std::optional<std::string_view> find_attribute(const XmlNode& node, std::string_view name) {
    for (const auto& [n, v] : node.attributes) {
        // The view points into the node's own string, so it ends with the node or with a change to
        // its attributes.
        if (n == name) return std::string_view(v);
    }
    return std::nullopt;
}

const XmlNode* find_child(const XmlNode& node, std::string_view name) {
    for (const auto& c : node.children) {
        // Points into the parent's vector: adding or removing children there may leave the pointer
        // dangling.
        if (c.name == name) return &c;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Builders and value texts

std::string int_text(std::int32_t value) {
    // The longest value, -2147483648, takes 11 characters. to_chars writes no terminator, so the
    // string is built from the returned end pointer.
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

std::string uint_text(std::uint64_t value) {
    // The largest 64-bit value has 20 digits, so to_chars cannot run out of room.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

std::string xml_float_text(double value) {
    // NaN and the infinities are settled first, which fixes their spelling and leaves finite
    // values to to_chars.
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // Fixed notation with the fewest digits that read back exactly; the largest
    // doubles need about 310 characters, the smallest about 330.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    return std::string(buf, r.ptr);
}

XmlNode new_element(std::string_view name) {
    // line stays 0. Equality compares lines too, so a built tree differs from the same tree after
    // it was written and parsed.
    XmlNode n;
    n.name.assign(name);
    return n;
}

XmlNode with_text(XmlNode node, std::string_view value) {
    // Replaces any earlier text. The text is stored unescaped, since escaping happens on writing.
    node.text.assign(value);
    return node;
}

XmlNode with_text(XmlNode node, std::uint32_t value) {
    node.text = uint_text(value);
    return node;
}

XmlNode with_attribute(XmlNode node, std::string_view name, std::string_view value) {
    // Appends without looking for the name. find_attribute gives the first match, so adding a name
    // again does not change what it finds.
    node.attributes.emplace_back(std::string(name), std::string(value));
    return node;
}

XmlNode with_attribute(XmlNode node, std::string_view name, const char* value) {
    return with_attribute(std::move(node), name, std::string_view(value));
}

XmlNode with_attribute(XmlNode node, std::string_view name, std::int32_t value) {
    node.attributes.emplace_back(std::string(name), int_text(value));
    return node;
}

XmlNode with_attribute(XmlNode node, std::string_view name, std::uint32_t value) {
    node.attributes.emplace_back(std::string(name), uint_text(value));
    return node;
}

XmlNode with_attribute(XmlNode node, std::string_view name, std::uint64_t value) {
    node.attributes.emplace_back(std::string(name), uint_text(value));
    return node;
}

XmlNode with_attribute(XmlNode node, std::string_view name, double value) {
    node.attributes.emplace_back(std::string(name), xml_float_text(value));
    return node;
}

XmlNode with_child(XmlNode node, XmlNode child) {
    // Children keep the order of the calls, which is also the order in which they are written.
    node.children.push_back(std::move(child));
    return node;
}

}  // namespace kestrix
