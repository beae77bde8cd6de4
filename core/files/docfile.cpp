#include "core/files/docfile.h"

#include <algorithm>
#include <cerrno>

#include "core/base/file_io.h"
#include "core/files/doc_limits.h"
#include "core/files/legacy.h"
#include "core/files/mbp.h"
#include "core/base/text_codec.h"
#include "core/base/sys.h"
#include "core/base/try.h"
#include "core/base/utf8.h"

namespace kestrix {

Result<std::vector<std::uint8_t>, FileError> read_document_file(const std::string& path) {
    auto bytes = read_regular_file(path, kMaxDocumentFileBytes);
    if (bytes) return std::move(bytes).value();
    switch (bytes.error().refusal) {
        case ReadRefusal::not_regular: return fail(FileError::message(not_regular_file_text(path)));
        case ReadRefusal::too_large:
            return fail(FileError::message(path + " is larger than " + std::string(kMaxDocumentFileSize) + "."));
        case ReadRefusal::failed: break;
    }
    return fail(FileError::message(system_error_text(bytes.error().error.value())));
}

std::optional<std::string> read_utf8_document_file(const std::string& path) {
    auto bytes = read_document_file(path);
    if (!bytes) return std::nullopt;
    std::string text(bytes->begin(), bytes->end());
    if (!is_valid_utf8(text)) return std::nullopt;
    return text;
}

bool is_xml_form(std::span<const std::uint8_t> bytes) { return !bytes.empty() && bytes[0] == '<'; }

std::string document_text(std::span<const std::uint8_t> bytes) { return utf8_lossy(bytes); }

namespace {

// The bytes as text for the XML parser. Valid UTF-8 is read where it lies. Otherwise
// `repaired` gets the text with each invalid sequence made U+FFFD, and the bytes are
// freed; as one byte may become three, a text that would grow past the file-size cap
// is refused before it is made.
Result<std::string_view, FileError> xml_text(std::vector<std::uint8_t>& bytes, std::string& repaired) {
    const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (is_valid_utf8(raw)) return raw;
    std::uint64_t size = 0;
    for (std::size_t i = 0; i < raw.size();) {
        const Utf8Char c = decode_utf8(raw, i);
        size += c.valid ? c.size : 3;
        i += c.size;
    }
    if (size > kMaxDocumentFileBytes) {
        return fail(FileError::message("The document is larger than " + std::string(kMaxDocumentFileSize) +
                                       " once its invalid UTF-8 is replaced."));
    }
    repaired = document_text(bytes);
    std::vector<std::uint8_t>().swap(bytes);
    return std::string_view(repaired);
}

// The element tree of a document in the XML form. The bytes and any repaired text are
// freed before the tree is read, so that they and the record made from the tree are
// never held together.
Result<XmlNode, FileError> parse_document(std::vector<std::uint8_t> bytes, const XmlLimits& limits) {
    std::string repaired;
    KX_TRY(text, xml_text(bytes, repaired));
    auto parsed = parse_xml(text, limits);
    if (!parsed) return fail(FileError::xml(parsed.error().message, parsed.error().line));
    return std::move(parsed).value();
}

}  // namespace

Result<LoadedPollDocument, FileError> read_poll_document_bytes(std::vector<std::uint8_t> bytes) {
    if (is_xml_form(bytes)) {
        KX_TRY(root, parse_document(std::move(bytes), kPollDocumentLimits));
        auto w = read_poll_root(std::move(root));
        if (!w) return fail(std::move(w.error()));
        return LoadedPollDocument{std::move(w).value(), false};
    }
    auto read = read_legacy_document_counted(bytes);
    if (!read) return fail(std::move(read.error()));
    return LoadedPollDocument{std::move(read->window), true, read->dropped_rows};
}

std::optional<std::string> open_warning(const LoadedPollDocument& loaded) {
    if (loaded.dropped_rows == 0) return std::nullopt;
    const std::uint64_t kept = loaded.window.table.rows;
    return "The document holds " + std::to_string(kept + loaded.dropped_rows) + " rows, more than a window shows: " +
           "it is open with the first " + std::to_string(kept) + " rows, and " + std::to_string(loaded.dropped_rows) +
           " rows were left out. Saving it writes only the rows shown.";
}

Result<Workspace, FileError> read_workspace_bytes(std::vector<std::uint8_t> bytes) {
    if (is_xml_form(bytes)) {
        KX_TRY(root, parse_document(std::move(bytes), kWorkspaceLimits));
        return read_workspace_root(std::move(root));
    }
    return read_legacy_workspace(bytes);
}

namespace {

// The file text of a document's tree, when opening it would not refuse it; `what` names
// the document in the refusal.
Result<std::string, std::string> document_file_text(const XmlNode& root, const XmlLimits& limits,
                                                    std::string_view what) {
    if (auto over = xml_over_limit(count_xml(root), limits)) {
        over->front() = 'T';  // "the document has more than ..." begins the sentence
        return fail(*over + ".");
    }
    std::string text = write_xml_document(root);
    if (text.size() > kMaxDocumentFileBytes) {
        return fail("The " + std::string(what) + " is larger than " + std::string(kMaxDocumentFileSize) +
                    ", more than a file that opens may hold.");
    }
    return text;
}

}  // namespace

Result<std::string, std::string> poll_document_file_text(const PollWindow& window) {
    return document_file_text(poll_document_root(window), kPollDocumentLimits, "document");
}

Result<std::string, std::string> workspace_file_text(const Workspace& workspace) {
    return document_file_text(workspace_root(workspace), kWorkspaceLimits, "workspace");
}

Result<void, std::string> write_document_file(const std::string& path, std::string_view content) {
    return save_file(path, content);
}

Result<void, std::string> write_poll_document_file(const std::string& path, const PollWindow& window) {
    auto text = poll_document_file_text(window);
    if (!text) return fail(std::move(text.error()));
    return write_document_file(path, *text);
}

Result<void, std::string> write_workspace_file(const std::string& path, const Workspace& workspace) {
    auto text = workspace_file_text(workspace);
    if (!text) return fail(std::move(text.error()));
    return write_document_file(path, *text);
}

}  // namespace kestrix
