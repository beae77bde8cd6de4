#include "app/gui/platform/sdl_toolkit.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "app/gui/desktop.h"
#include "app/gui/fonts.h"
#include "app/gui/platform/portal.h"
#include "app/gui/platform/quit_signals.h"

namespace kestrix {

namespace {

using Clock = std::chrono::steady_clock;

// ---- keys ----

std::optional<Key> key_of_keycode(SDL_Keycode k) {
    if (k >= SDLK_a && k <= SDLK_z) return static_cast<Key>(static_cast<int>(Key::A) + (k - SDLK_a));
    if (k >= SDLK_0 && k <= SDLK_9) return static_cast<Key>(static_cast<int>(Key::Num0) + (k - SDLK_0));
    if (k >= SDLK_F1 && k <= SDLK_F12) return static_cast<Key>(static_cast<int>(Key::F1) + (k - SDLK_F1));
    switch (k) {
    case SDLK_UP: return Key::Up;
    case SDLK_DOWN: return Key::Down;
    case SDLK_LEFT: return Key::Left;
    case SDLK_RIGHT: return Key::Right;
    case SDLK_HOME: return Key::Home;
    case SDLK_END: return Key::End;
    case SDLK_PAGEUP: return Key::PageUp;
    case SDLK_PAGEDOWN: return Key::PageDown;
    case SDLK_TAB: return Key::Tab;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return Key::Enter;
    case SDLK_ESCAPE: return Key::Escape;
    case SDLK_SPACE: return Key::Space;
    case SDLK_BACKSPACE: return Key::Backspace;
    case SDLK_DELETE: return Key::Delete;
    case SDLK_INSERT: return Key::Insert;
    case SDLK_MINUS:
    case SDLK_KP_MINUS: return Key::Minus;
    case SDLK_PLUS:
    case SDLK_KP_PLUS: return Key::Plus;
    case SDLK_EQUALS: return Key::Equals;
    case SDLK_COMMA: return Key::Comma;
    case SDLK_PERIOD: return Key::Period;
    case SDLK_SLASH: return Key::Slash;
    case SDLK_SEMICOLON: return Key::Semicolon;
    case SDLK_QUOTE: return Key::Quote;
    case SDLK_BACKQUOTE: return Key::Backtick;
    case SDLK_BACKSLASH: return Key::Backslash;
    case SDLK_LEFTBRACKET: return Key::LeftBracket;
    case SDLK_RIGHTBRACKET: return Key::RightBracket;
    default: return std::nullopt;
    }
}

std::optional<Key> key_of_scancode(SDL_Scancode s) {
    if (s >= SDL_SCANCODE_A && s <= SDL_SCANCODE_Z) return static_cast<Key>(static_cast<int>(Key::A) + (s - SDL_SCANCODE_A));
    if (s >= SDL_SCANCODE_1 && s <= SDL_SCANCODE_9) return static_cast<Key>(static_cast<int>(Key::Num1) + (s - SDL_SCANCODE_1));
    if (s == SDL_SCANCODE_0) return Key::Num0;
    if (s >= SDL_SCANCODE_F1 && s <= SDL_SCANCODE_F12) return static_cast<Key>(static_cast<int>(Key::F1) + (s - SDL_SCANCODE_F1));
    switch (s) {
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: return Key::Enter;
    case SDL_SCANCODE_ESCAPE: return Key::Escape;
    case SDL_SCANCODE_BACKSPACE: return Key::Backspace;
    case SDL_SCANCODE_TAB: return Key::Tab;
    case SDL_SCANCODE_SPACE: return Key::Space;
    case SDL_SCANCODE_UP: return Key::Up;
    case SDL_SCANCODE_DOWN: return Key::Down;
    case SDL_SCANCODE_LEFT: return Key::Left;
    case SDL_SCANCODE_RIGHT: return Key::Right;
    case SDL_SCANCODE_HOME: return Key::Home;
    case SDL_SCANCODE_END: return Key::End;
    case SDL_SCANCODE_PAGEUP: return Key::PageUp;
    case SDL_SCANCODE_PAGEDOWN: return Key::PageDown;
    case SDL_SCANCODE_INSERT: return Key::Insert;
    case SDL_SCANCODE_DELETE: return Key::Delete;
    case SDL_SCANCODE_MINUS: return Key::Minus;
    default: return std::nullopt;
    }
}

Modifiers modifiers_of(Uint16 mod) {
    Modifiers m;
    m.alt = (mod & KMOD_ALT) != 0;
    m.ctrl = (mod & KMOD_CTRL) != 0;
    m.shift = (mod & KMOD_SHIFT) != 0;
    m.command = m.ctrl;  // the command modifier of Linux
    return m;
}

// ---- services ----

class SdlShell final : public WindowShell {
public:
    explicit SdlShell(SDL_Window* window, PortalClient& portal) : window_(window), portal_(portal) {}
    void set_title(const std::string& title) override { SDL_SetWindowTitle(window_, title.c_str()); }
    void set_always_on_top(bool on) override { SDL_SetWindowAlwaysOnTop(window_, on ? SDL_TRUE : SDL_FALSE); }
    void close() override { closing = true; }
    std::optional<bool> desktop_prefers_dark() override { return portal_.prefers_dark(); }

    bool closing = false;

private:
    SDL_Window* window_;
    PortalClient& portal_;
};

class SdlClipboard final : public Clipboard {
public:
    std::optional<std::string> text() override {
        if (!SDL_HasClipboardText()) return std::nullopt;
        char* raw = SDL_GetClipboardText();
        if (!raw) return std::nullopt;
        std::string text(raw);
        SDL_free(raw);
        if (text.empty()) return std::nullopt;
        return text;
    }
    void set_text(const std::string& text) override { SDL_SetClipboardText(text.c_str()); }
};

// The few OpenGL calls of our own, looked up through SDL so that nothing links libGL.
struct GlFunctions {
    decltype(&glGenTextures) gen_textures = nullptr;
    decltype(&glBindTexture) bind_texture = nullptr;
    decltype(&glTexParameteri) tex_parameter = nullptr;
    decltype(&glPixelStorei) pixel_store = nullptr;
    decltype(&glTexImage2D) tex_image = nullptr;
    decltype(&glGetIntegerv) get_integer = nullptr;
    decltype(&glViewport) viewport = nullptr;
    decltype(&glClearColor) clear_colour = nullptr;
    decltype(&glClear) clear = nullptr;

    bool load() {
        auto get = [](auto& fn, const char* name) { fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(SDL_GL_GetProcAddress(name)); return fn != nullptr; };
        return get(gen_textures, "glGenTextures") && get(bind_texture, "glBindTexture") &&
               get(tex_parameter, "glTexParameteri") && get(pixel_store, "glPixelStorei") &&
               get(tex_image, "glTexImage2D") && get(get_integer, "glGetIntegerv") && get(viewport, "glViewport") &&
               get(clear_colour, "glClearColor") && get(clear, "glClear");
    }
};

class GlTextures final : public TextureStore {
public:
    explicit GlTextures(GlFunctions& gl) : gl_(gl) {}
    std::optional<ImTextureID> texture(const std::string& name, const std::function<RgbaImage()>& make) override {
        if (auto it = made_.find(name); it != made_.end()) return it->second;
        const RgbaImage image = make();
        std::optional<ImTextureID> id;
        if (!image.empty() && image.pixels.size() == std::size_t{image.width} * image.height * 4) {
            GLint previous = 0;
            gl_.get_integer(GL_TEXTURE_BINDING_2D, &previous);
            GLuint tex = 0;
            gl_.gen_textures(1, &tex);
            gl_.bind_texture(GL_TEXTURE_2D, tex);
            gl_.tex_parameter(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            gl_.tex_parameter(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            gl_.pixel_store(GL_UNPACK_ALIGNMENT, 1);
            gl_.tex_image(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(image.width), static_cast<GLsizei>(image.height), 0,
                          GL_RGBA, GL_UNSIGNED_BYTE, image.pixels.data());
            gl_.bind_texture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
            id = reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(tex));
        }
        made_.emplace(name, id);
        return id;
    }

private:
    GlFunctions& gl_;
    std::map<std::string, std::optional<ImTextureID>> made_;
};

// Everything SDL and ImGui hold for one run; released in reverse order.
struct SdlSession {
    bool sdl = false;
    SDL_Window* window = nullptr;
    SDL_GLContext gl_context = nullptr;
    bool imgui = false;
    bool sdl_backend = false;
    bool gl_backend = false;

    ~SdlSession() {
        if (gl_backend) ImGui_ImplOpenGL3_Shutdown();
        if (sdl_backend) ImGui_ImplSDL2_Shutdown();
        if (imgui) {
            ImGui::DestroyContext();
            forget_app_fonts();
        }
        if (gl_context) SDL_GL_DeleteContext(gl_context);
        if (window) SDL_DestroyWindow(window);
        if (sdl) SDL_Quit();
    }
};

std::string sdl_error(const char* what) { return std::string(what) + ": " + SDL_GetError(); }

void set_window_icon(SDL_Window* window, const RgbaImage& icon) {
    if (icon.empty()) return;
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(icon.pixels.data()),
                                                              static_cast<int>(icon.width), static_cast<int>(icon.height), 32,
                                                              static_cast<int>(icon.width * 4), SDL_PIXELFORMAT_RGBA32);
    if (!surface) return;
    SDL_SetWindowIcon(window, surface);
    SDL_FreeSurface(surface);
}

// A hash of everything a frame's draw data would put on screen: vertices, indices, the
// commands with their textures and clip rectangles, and the drawable's size.
std::uint64_t draw_data_hash(const ImDrawData& data, int width, int height) {
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ (static_cast<std::uint64_t>(width) << 32) ^ static_cast<std::uint32_t>(height);
    auto mix = [&h](const void* bytes, std::size_t size) {
        const auto* p = static_cast<const unsigned char*>(bytes);
        std::size_t i = 0;
        for (; i + 8 <= size; i += 8) {
            std::uint64_t word;
            std::memcpy(&word, p + i, 8);
            h = (h ^ word) * 0x100000001B3ull;
            h ^= h >> 29;
        }
        for (; i < size; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
    };
    for (int n = 0; n < data.CmdListsCount; ++n) {
        const ImDrawList* list = data.CmdLists[n];
        mix(list->VtxBuffer.Data, static_cast<std::size_t>(list->VtxBuffer.Size) * sizeof(ImDrawVert));
        mix(list->IdxBuffer.Data, static_cast<std::size_t>(list->IdxBuffer.Size) * sizeof(ImDrawIdx));
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            mix(&cmd.ClipRect, sizeof cmd.ClipRect);
            mix(&cmd.TextureId, sizeof cmd.TextureId);
            mix(&cmd.VtxOffset, sizeof cmd.VtxOffset);
            mix(&cmd.IdxOffset, sizeof cmd.IdxOffset);
            mix(&cmd.ElemCount, sizeof cmd.ElemCount);
            const bool callback = cmd.UserCallback != nullptr;
            mix(&callback, sizeof callback);
        }
    }
    mix(&data.DisplayPos, sizeof data.DisplayPos);
    mix(&data.FramebufferScale, sizeof data.FramebufferScale);
    return h;
}

// Where the pointer is over the main window, from the window system's events: ImGui's
// SDL back end asks SDL for the global pointer position, which SDL caches and renews only
// on raw device motion, so a pointer moved otherwise (warped by a tool, by a remote desktop)
// would stay where it was for ImGui, and with it a hovered item's tooltip. The motion
// and button events carry the position; leaving the window makes it unknown to ImGui
// (-FLT_MAX), unless a button is held (a drag goes on outside).
struct PointerTracker {
    bool known = false;                 // an event told where the pointer is
    std::optional<ImVec2> position;     // none: outside the window

    void take(const SDL_Event& e) {
        switch (e.type) {
        case SDL_MOUSEMOTION:
            known = true;
            position = ImVec2(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y));
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            known = true;
            position = ImVec2(static_cast<float>(e.button.x), static_cast<float>(e.button.y));
            break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_LEAVE && SDL_GetMouseState(nullptr, nullptr) == 0) {
                known = true;
                position.reset();
            }
            break;
        default: break;
        }
    }
    // After the back end's NewFrame: the position the events told, when they told one.
    void apply(ImGuiIO& io) const {
        if (known) io.MousePos = position.value_or(ImVec2(-FLT_MAX, -FLT_MAX));
    }
};

// Turns one SDL event into the frame's input; true when ImGui must see it too.
bool collect_event(const SDL_Event& e, SDL_Window* window, FrameInput& input) {
    switch (e.type) {
    case SDL_QUIT:
        input.close_requested = true;
        return false;
    case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE && e.window.windowID == SDL_GetWindowID(window)) {
            input.close_requested = true;
            return false;
        }
        return true;
    case SDL_TEXTINPUT:
        // Handed to ImGui by the frame itself, after the shortcuts took their keys.
        input.events.emplace_back(std::in_place_type<TextEvent>, TextEvent{e.text.text});
        return false;
    case SDL_DROPFILE:
        if (e.drop.file) {
            input.dropped_files.emplace_back(e.drop.file);
            SDL_free(e.drop.file);
        }
        return false;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        const auto key = key_of_keycode(e.key.keysym.sym);
        const auto physical = key_of_scancode(e.key.keysym.scancode);
        if (key || physical) {
            KeyEvent k;
            k.key = key.value_or(Key::None);
            k.physical = physical;
            k.pressed = e.type == SDL_KEYDOWN;
            k.repeat = e.key.repeat != 0;
            k.modifiers = modifiers_of(e.key.keysym.mod);
            k.imgui_key = static_cast<int>(e.key.keysym.scancode);
            input.events.emplace_back(std::in_place_type<KeyEvent>, k);
            switch (clipboard_command(k)) {
            case ClipboardCommand::copy: input.events.emplace_back(std::in_place_type<CopyEvent>); break;
            case ClipboardCommand::cut: input.events.emplace_back(std::in_place_type<CutEvent>); break;
            case ClipboardCommand::paste: {
                char* raw = SDL_GetClipboardText();
                std::string text = raw ? raw : "";
                if (raw) SDL_free(raw);
                if (!text.empty()) input.events.emplace_back(std::in_place_type<PasteEvent>, PasteEvent{std::move(text)});
                break;
            }
            case ClipboardCommand::none: break;
            }
        }
        return true;
    }
    default:
        return true;
    }
}

}  // namespace

void drop_input_that_waited() {
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_KEYDOWN, SDL_TEXTINPUT);
    SDL_FlushEvent(SDL_TEXTEDITING_EXT);
    SDL_FlushEvents(SDL_MOUSEBUTTONDOWN, SDL_MOUSEWHEEL);
}

void release_input_after_wait(std::optional<SDL_Event>& held) {
    if (held && held->type == SDL_KEYDOWN) held.reset();
    if (!ImGui::GetCurrentContext()) return;
    ImGuiIO& io = ImGui::GetIO();
    io.ClearInputKeys();
    std::fill(std::begin(io.MouseDown), std::end(io.MouseDown), false);
    io.MouseWheel = io.MouseWheelH = 0.0f;
}

std::vector<std::string> ModalFileDialog::open_files(const FileDialogRequest& request) {
    shown_ = true;
    auto chosen = dialog_.open_files(request);
    drop_input_that_waited();
    return chosen;
}

std::optional<std::string> ModalFileDialog::open_file(const FileDialogRequest& request) {
    shown_ = true;
    auto chosen = dialog_.open_file(request);
    drop_input_that_waited();
    return chosen;
}

std::optional<std::string> ModalFileDialog::save_file(const FileDialogRequest& request) {
    shown_ = true;
    auto chosen = dialog_.save_file(request);
    drop_input_that_waited();
    return chosen;
}

Result<void, std::string> SdlToolkit::run(const MainWindowOptions& options, const FrameFunction& frame) {
    frames_ = 0;
    presented_ = 0;
    // The window class (X11 WM_CLASS) and application id (Wayland) of the program.
    ::setenv("SDL_VIDEO_X11_WMCLASS", options.app_id.c_str(), 1);
    ::setenv("SDL_VIDEO_WAYLAND_WMCLASS", options.app_id.c_str(), 1);
    SDL_SetHint(SDL_HINT_APP_NAME, options.app_id.c_str());
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // The quit signals are the loop's own (SDL's handler would not end a file dialog).
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    QuitSignals quit_signals;

    SdlSession session;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return fail(sdl_error("cannot start the window system"));
    session.sdl = true;
    // Without a display SDL falls back to drawing off screen, where nobody could see or
    // close the window: only a real window system will do.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || (std::string_view(driver) != "x11" && std::string_view(driver) != "wayland")) {
        return fail("no display: neither an X11 nor a Wayland server can be reached (DISPLAY, WAYLAND_DISPLAY)");
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    session.window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, options.width,
                                      options.height,
                                      SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!session.window) return fail(sdl_error("cannot open the main window"));
    set_window_icon(session.window, options.icon);
    session.gl_context = SDL_GL_CreateContext(session.window);
    if (!session.gl_context) return fail(sdl_error("cannot create an OpenGL 3 context"));
    SDL_GL_MakeCurrent(session.window, session.gl_context);
    SDL_GL_SetSwapInterval(1);
    GlFunctions gl;
    if (!gl.load()) return fail(std::string("OpenGL functions are missing"));

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    session.imgui = true;
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // nothing of the toolkit survives between runs
    io.LogFilename = nullptr;
    load_app_fonts(*io.Fonts);
    if (!ImGui_ImplSDL2_InitForOpenGL(session.window, session.gl_context)) return fail(std::string("ImGui SDL back end failed"));
    session.sdl_backend = true;
    if (!ImGui_ImplOpenGL3_Init("#version 130")) return fail(std::string("ImGui OpenGL back end failed"));
    session.gl_backend = true;

    PortalClient portal(std::nullopt, quit_signals.fd());
    SdlShell shell(session.window, portal);
    SdlClipboard clipboard;
    PortalFileDialog portal_dialog(portal);
    ZenityFileDialog zenity("zenity", quit_signals.fd());
    ChainFileDialog chain({&portal_dialog, &zenity});
    ModalFileDialog file_dialog(chain);
    XdgUrlOpener url_opener;
    GlTextures textures(gl);
    Platform platform{shell, clipboard, file_dialog, url_opener, textures};

    Clock::time_point due = Clock::now();  // the first frame at once
    std::optional<std::uint64_t> shown;      // the draw data on screen
    FrameKeyBatch keys;
    PointerTracker pointer;
    std::optional<SDL_Event> held;  // the event that opens the next frame's events
    while (!shell.closing) {
        FrameInput input;
        bool had_events = false;
        bool must_present = false;
        SDL_Event event;
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()).count();
        bool have = false;
        if (held) {
            event = *std::exchange(held, std::nullopt);
            have = true;
        } else {
            have = wait > 0 ? SDL_WaitEventTimeout(&event, static_cast<int>(std::min<long long>(wait, 1000))) != 0
                            : SDL_PollEvent(&event) != 0;
        }
        if (have) {
            keys.next_frame();
            do {
                if ((event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) &&
                    !keys.takes(event.type == SDL_KEYDOWN, event.key.keysym.scancode)) {
                    held = event;
                    break;
                }
                had_events = true;  // a motion or the pointer leaving draws a frame: hover and tooltips follow
                pointer.take(event);
                if (event.type == SDL_WINDOWEVENT && event.window.event != SDL_WINDOWEVENT_CLOSE) must_present = true;
                if (collect_event(event, session.window, input)) ImGui_ImplSDL2_ProcessEvent(&event);
            } while (SDL_PollEvent(&event));
        }
        if (quit_signals.take()) {
            input.close_requested = true;
            had_events = true;
        }
        if (!had_events && Clock::now() < due) continue;  // woke early with nothing to do

        const auto frame_start = Clock::now();
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        pointer.apply(ImGui::GetIO());
        prepare_keyboard_navigation(input);
        ImGui::NewFrame();
        GuiContext gui{platform, input, std::nullopt};
        frame(gui);
        ImGui::Render();
        // Keys, text and clicks that reached the window while the file dialog was open
        // were meant for no frame the user saw: the dialog dropped them as it returned.
        // So was a key press held over for the next frame (its text was among them).
        if (file_dialog.take_shown()) release_input_after_wait(held);
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(session.window, &w, &h);
        // A frame that draws exactly what is on screen already is not drawn again: idle
        // frames (engine results are taken every 100 ms) then cost the update alone.
        const std::uint64_t drawn = draw_data_hash(*ImGui::GetDrawData(), w, h);
        if (must_present || shown != drawn) {
            gl.viewport(0, 0, w, h);
            const ImVec4& c = options.clear_colour;
            gl.clear_colour(c.x * c.w, c.y * c.w, c.z * c.w, c.w);
            gl.clear(GL_COLOR_BUFFER_BIT);
            ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
            SDL_GL_SwapWindow(session.window);
            shown = drawn;
            ++presented_;
        }
        ++frames_;

        // The next frame: within the time asked for, counted from this frame's start, and
        // once more right after input so that ImGui settles what the input changed (hover,
        // released buttons).
        due = frame_start + gui.next_frame_within.value_or(std::chrono::hours(1));
        if (had_events) due = Clock::now();
    }
    return {};
}

}  // namespace kestrix
