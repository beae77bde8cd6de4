// The error every document reader returns.
#pragma once

#include <cstddef>
#include <string>

namespace kestrix {

enum class FileErrorKind {
    Message,       // a text shown unchanged
    NewerVersion,  // the file was written by a newer version of the program
    Corrupted,     // a damaged file, with a description
    Xml,           // an error in an XML document, with its line
};

struct FileError {
    FileErrorKind kind = FileErrorKind::Message;
    std::string text;       // message or description; empty for NewerVersion
    std::size_t line = 0;   // Xml only

    static FileError message(std::string text) { return {FileErrorKind::Message, std::move(text), 0}; }
    static FileError newer_version() { return {FileErrorKind::NewerVersion, {}, 0}; }
    static FileError corrupted(std::string description) {
        return {FileErrorKind::Corrupted, std::move(description), 0};
    }
    static FileError xml(std::string message, std::size_t line) {
        return {FileErrorKind::Xml, std::move(message), line};
    }

    friend bool operator==(const FileError&, const FileError&) = default;
};

// The error's display text: the message itself, "This file needs a newer version of the
// program.", "File corrupted. {}" or "File error at line {}: {}".
std::string file_error_text(const FileError& error);

}  // namespace kestrix
