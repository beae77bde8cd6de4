// What the GUI code asks of the desktop: the main window's shell, the clipboard, the
// native file dialog, the URL opener and textures. Small interfaces: the SDL layer
// (app/gui/platform/) implements them for the running program, the file dialog and URL
// opener of app/gui/desktop.h serve every front end, and tests put stand-ins in their
// place (tests/support/gui_driver.h).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>

#include "core/base/result.h"

namespace kestrix {

// The main window as the window system shows it.
class WindowShell {
public:
    virtual ~WindowShell() = default;
    virtual void set_title(const std::string& title) = 0;
    // Keeps the main window above other windows, or not.
    virtual void set_always_on_top(bool on) = 0;
    // Closes the main window: the run loop ends after this frame.
    virtual void close() = 0;
    // The desktop's colour scheme: true dark, false light, nothing when it is unknown.
    virtual std::optional<bool> desktop_prefers_dark() = 0;
};

class Clipboard {
public:
    virtual ~Clipboard() = default;
    // The clipboard's text; nothing when it cannot be read, holds no text or an empty one.
    virtual std::optional<std::string> text() = 0;
    virtual void set_text(const std::string& text) = 0;
};

// One filter of a file dialog: "Master files" with the extensions {"mbp", "mbw"}.
struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;  // without the dot
};

struct FileDialogRequest {
    std::string title;
    std::vector<FileFilter> filters;
    std::string suggested_name;  // save: the file name the dialog starts with
};

// The native file open/save dialog. Each call blocks until the user has chosen (no frame
// is drawn meanwhile). Failures to show any dialog count as a cancel.
class FileDialog {
public:
    virtual ~FileDialog() = default;
    // Several files; empty when cancelled.
    virtual std::vector<std::string> open_files(const FileDialogRequest& request) = 0;
    virtual std::optional<std::string> open_file(const FileDialogRequest& request) = 0;
    // The dialog asks itself before an existing file is replaced.
    virtual std::optional<std::string> save_file(const FileDialogRequest& request) = 0;
};

// Opens a URL or file in the desktop's program for it, without waiting.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // The error is a text for the user (the program could not be started).
    virtual Result<void, std::string> open(const std::string& url) = 0;
};

// An image of 8-bit RGBA pixels, rows top to bottom.
struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;  // width * height * 4 bytes

    bool empty() const { return width == 0 || height == 0; }
};

// Textures for ImGui::Image, kept by name for the rest of the run: the image is made
// and uploaded the first time a name is asked for.
class TextureStore {
public:
    virtual ~TextureStore() = default;
    // The texture of the name; nothing when the image is empty or cannot be uploaded.
    virtual std::optional<ImTextureID> texture(const std::string& name, const std::function<RgbaImage()>& make) = 0;
};

// The services of one run, handed to every frame.
struct Platform {
    WindowShell& shell;
    Clipboard& clipboard;
    FileDialog& file_dialog;
    UrlOpener& url_opener;
    TextureStore& textures;
};

}  // namespace kestrix
