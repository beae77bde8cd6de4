/*
 * Turns a reader's error into one display text; the line number appears for the Xml kind alone,
 * and NewerVersion has fixed wording because its text is empty.
 */
#include "core/files/file_error.h"

namespace kestrix {

std::string file_error_text(const FileError& error) {
    switch (error.kind) {
        case FileErrorKind::Message:
            return error.text;
        case FileErrorKind::NewerVersion:
            return "This file needs a newer version of the program.";
        case FileErrorKind::Corrupted:
            return "File corrupted. " + error.text;
        case FileErrorKind::Xml:
            return "File error at line " + std::to_string(error.line) + ": " + error.text;
    }
    return error.text;
}

}  // namespace kestrix
