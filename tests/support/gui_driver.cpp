#include "tests/support/gui_driver.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <thread>

#include "app/gui/fonts.h"
#include "app/master_app/update.h"
#include "app/ui/poll_windows.h"
#include "app/ui/value_grid.h"
#include "core/model/grid_layout.h"
#include "tests/support/kestrix_process.h"

namespace kestrix::test {

// ---- stand-ins ----

std::vector<std::string> FakeFileDialog::next(FileDialogMode mode, const FileDialogRequest& request) {
    // Recorded before the script is looked at, so a cancelled dialog shows up in the requests too.
    requests.push_back({mode, request});
    if (answers.empty()) return {};
    std::vector<std::string> answer = std::move(answers.front());
    answers.pop_front();
    return answer;
}

std::vector<std::string> FakeFileDialog::open_files(const FileDialogRequest& request) {
    return next(FileDialogMode::open_many, request);
}

std::optional<std::string> FakeFileDialog::open_file(const FileDialogRequest& request) {
    auto answer = next(FileDialogMode::open_one, request);
    if (answer.empty()) return std::nullopt;
    // A scripted answer with several paths is used up whole, but only its first path is returned.
    return answer.front();
}

std::optional<std::string> FakeFileDialog::save_file(const FileDialogRequest& request) {
    auto answer = next(FileDialogMode::save, request);
    if (answer.empty()) return std::nullopt;
    return answer.front();
}

Result<void, std::string> FakeUrlOpener::open(const std::string& url) {
    // Recorded before the failure is checked, so failed calls are in argvs as well.
    argvs.push_back({"xdg-open", url});
    if (failure) return fail(*failure);
    return {};
}

std::optional<ImTextureID> FakeTextures::texture(const std::string& name, const std::function<RgbaImage()>& make) {
    // A name whose image came out empty is found here too, with no id, so its make function is not
    // run again.
    if (auto it = made.find(name); it != made.end()) return it->second;
    const RgbaImage image = make();
    ++uploads;
    std::optional<ImTextureID> id;
    // The id comes from the count before this name is added: the first name gets 1, the third gets
    // 3. The + 1 keeps the first id from being 0, a null texture.
    if (!image.empty()) id = reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(made.size() + 1));
    made.emplace(name, id);
    return id;
}

// ---- the application under test ----

namespace {

// Called while the arguments of new_master_app are evaluated, so the variable is set before that
// function's body runs. It stays set for the process after the app is gone.
Settings with_config_folder(const TempDir& config, Settings settings) {
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    return settings;
}

}  // namespace

// config has to be declared before app: the lambda reads its path while app is being built, and
// the folder is then destroyed after the app. The engine and the app get the same traffic log.
GuiTestApp::GuiTestApp(Settings settings) : config(), app([&] {
    auto traffic = std::make_shared<TrafficLog>();
    return new_master_app(with_config_folder(config, std::move(settings)), start_engine(traffic), traffic);
}()) {}

std::string GuiTestApp::settings_file() const { return settings_file_in(config.path()); }

// ---- the driver ----

namespace {

// The ImGui key index of a key: its own number (the driver's key map).
int imgui_index(Key key) { return static_cast<int>(key); }

}  // namespace

GuiDriver::GuiDriver(ImVec2 display_size) : platform_{shell, clipboard, file_dialog, url_opener, textures} {
    context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    // Without file names ImGui neither loads nor saves window positions, so one test's layout
    // can't carry over into the next.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = display_size;
    // ImGui's time moves by this fixed step per frame, whatever the real time between frames.
    io.DeltaTime = 1.0f / 60.0f;
    // KeysDown is indexed by the program's own key numbers, and this table tells ImGui which
    // number stands for which of its keys. Enter is entered twice, so one press counts as both the
    // main and the keypad key.
    const std::pair<ImGuiKey, Key> key_map[] = {
        {ImGuiKey_Tab, Key::Tab},        {ImGuiKey_LeftArrow, Key::Left},  {ImGuiKey_RightArrow, Key::Right},
        {ImGuiKey_UpArrow, Key::Up},     {ImGuiKey_DownArrow, Key::Down},  {ImGuiKey_PageUp, Key::PageUp},
        {ImGuiKey_PageDown, Key::PageDown}, {ImGuiKey_Home, Key::Home},    {ImGuiKey_End, Key::End},
        {ImGuiKey_Insert, Key::Insert},  {ImGuiKey_Delete, Key::Delete},   {ImGuiKey_Backspace, Key::Backspace},
        {ImGuiKey_Space, Key::Space},    {ImGuiKey_Enter, Key::Enter},     {ImGuiKey_Escape, Key::Escape},
        {ImGuiKey_KeyPadEnter, Key::Enter}, {ImGuiKey_A, Key::A},          {ImGuiKey_C, Key::C},
        {ImGuiKey_V, Key::V},            {ImGuiKey_X, Key::X},             {ImGuiKey_Y, Key::Y},
        {ImGuiKey_Z, Key::Z},
    };
    for (const auto& [imgui_key, key] : key_map) io.KeyMap[imgui_key] = imgui_index(key);
    load_app_fonts(*io.Fonts);
    // NewFrame needs a built atlas, and no back end is here to build it.
    io.Fonts->Build();
}

GuiDriver::~GuiDriver() {
    ImGui::DestroyContext(context_);
    forget_app_fonts();  // they lived in this context's atlas
}

// Grows the queue as needed: 0 is the next frame, 1 the one after, so script(1) on an empty queue
// adds two entries.
GuiDriver::FrameScript& GuiDriver::script(std::size_t ahead) {
    while (scripts_.size() <= ahead) scripts_.emplace_back();
    return scripts_[ahead];
}

namespace {

KeyEvent key_event_of(Key key, bool pressed, Modifiers modifiers, bool repeat = false) {
    KeyEvent e;
    e.key = key;
    e.physical = key;
    e.pressed = pressed;
    e.repeat = repeat;
    e.modifiers = modifiers;
    e.imgui_key = imgui_index(key);
    return e;
}

}  // namespace

void GuiDriver::key_event(Key key, bool pressed, Modifiers modifiers) {
    FrameScript& now = script(0);
    now.events.emplace_back(std::in_place_type<KeyEvent>, key_event_of(key, pressed, modifiers));
    // One set of modifiers holds for the whole frame, so the last press queued decides it and a
    // release leaves it alone.
    if (pressed) now.modifiers = modifiers;
}

void GuiDriver::press(Key key, Modifiers modifiers, bool repeat) {
    const KeyEvent e = key_event_of(key, true, modifiers, repeat);
    FrameScript& now = script(0);
    now.events.emplace_back(std::in_place_type<KeyEvent>, e);
    // Ctrl+C, Ctrl+X and Ctrl+V bring their clipboard event along, as the platform layer's do.
    switch (clipboard_command(e)) {
    case ClipboardCommand::copy: now.events.emplace_back(std::in_place_type<CopyEvent>); break;
    case ClipboardCommand::cut: now.events.emplace_back(std::in_place_type<CutEvent>); break;
    case ClipboardCommand::paste:
        // The clipboard is read now, when the key is queued, not when the frame runs. With an
        // empty clipboard the key goes without a paste event.
        if (auto text = clipboard.text()) now.events.emplace_back(std::in_place_type<PasteEvent>, PasteEvent{*text});
        break;
    case ClipboardCommand::none: break;
    }
    now.modifiers = modifiers;
    // The modifiers travel in the release event only; the second frame's own modifier state is not
    // set here.
    script(1).events.emplace_back(std::in_place_type<KeyEvent>, key_event_of(key, false, modifiers));
}

namespace {

// The length of the UTF-8 character that starts with the byte.
std::size_t utf8_length(unsigned char lead) {
    // Tells the length from the lead byte alone: 0xC3 gives 2, 0xE2 gives 3. A stray continuation
    // byte (0x80 to 0xBF) counts as 1, so the callers' loops still move on.
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

// The key that types an ASCII character on a US layout; None for the others.
Key key_of_char(char c) {
    // Relies on the digit and letter keys being numbered in sequence: 'c' is Key::A + 2. 'C' gives
    // the same key, and the caller adds Shift.
    if (c >= '0' && c <= '9') return static_cast<Key>(static_cast<int>(Key::Num0) + (c - '0'));
    if (c >= 'a' && c <= 'z') return static_cast<Key>(static_cast<int>(Key::A) + (c - 'a'));
    if (c >= 'A' && c <= 'Z') return static_cast<Key>(static_cast<int>(Key::A) + (c - 'A'));
    switch (c) {
        case '-': return Key::Minus;
        case '.': return Key::Period;
        case ' ': return Key::Space;
        case ',': return Key::Comma;
        case '=': return Key::Equals;
        default: return Key::None;
    }
}

}  // namespace

void GuiDriver::type_text(std::string text) {
    for (std::size_t i = 0; i < text.size();) {
        // The cap keeps a character cut off at the end of the text within bounds: a three-byte
        // lead with one byte left gives 1.
        const std::size_t n = std::min(utf8_length(static_cast<unsigned char>(text[i])), text.size() - i);
        script(0).events.emplace_back(std::in_place_type<TextEvent>, TextEvent{text.substr(i, n)});
        i += n;
    }
}

void GuiDriver::type(MasterApp& app, std::string_view text, std::chrono::milliseconds gap) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = std::min(utf8_length(static_cast<unsigned char>(text[i])), text.size() - i);
        const Key k = n == 1 ? key_of_char(text[i]) : Key::None;
        const bool upper = n == 1 && text[i] >= 'A' && text[i] <= 'Z';
        // Characters without a key here, such as 'é' or '!', arrive as a text event alone. Shift
        // is added for capital letters only.
        if (k != Key::None) press(k, upper ? Modifiers::with_shift() : Modifiers{});
        script(0).events.emplace_back(std::in_place_type<TextEvent>, TextEvent{std::string(text.substr(i, n))});
        frames(app);
        idle(app, gap);
        i += n;
    }
}

// With the default gap of 150 ms this runs three frames: one for the press, one for the release,
// and one 0.1 s step.
void GuiDriver::key(MasterApp& app, Key k, Modifiers modifiers, std::chrono::milliseconds gap) {
    press(k, modifiers);
    frames(app);
    idle(app, gap);
}

void GuiDriver::idle(MasterApp& app, std::chrono::milliseconds time) {
    frames(app);  // right after the input
    while (!scripts_.empty()) frames(app);  // and its rest that waited for the next frames
    ImGuiIO& io = ImGui::GetIO();
    const float frame_delta = io.DeltaTime;
    // Only ImGui's clock is stretched; nothing sleeps. Each frame stands for 100 ms and a shorter
    // rest is dropped, so 250 ms gives two frames. The old step is put back afterwards for the
    // frames that follow.
    io.DeltaTime = 0.1f;
    for (auto left = time; left >= std::chrono::milliseconds(100); left -= std::chrono::milliseconds(100)) frames(app);
    io.DeltaTime = frame_delta;
}

void GuiDriver::paste_event(std::string text) {
    script(0).events.emplace_back(std::in_place_type<PasteEvent>, PasteEvent{std::move(text)});
}

void GuiDriver::mouse_move(ImVec2 pos) { script(0).mouse_pos = pos; }

void GuiDriver::click(ImVec2 pos, ImGuiMouseButton button) {
    script(0).mouse_pos = pos;
    script(0).buttons.emplace_back(button, true);
    // The release needs a frame of its own: ImGui looks at the button state once per frame, so a
    // press and release in the same one would go unseen.
    script(1).buttons.emplace_back(button, false);
}

void GuiDriver::hold_modifiers(Modifiers modifiers) {
    // frame() sets the modifiers afresh from each script, so both the press and the release frame
    // of a click need them. A key press queued later for either frame replaces them.
    script(0).modifiers = modifiers;
    script(1).modifiers = modifiers;
}

void GuiDriver::mouse_button(ImGuiMouseButton button, bool down) { script(0).buttons.emplace_back(button, down); }

void GuiDriver::drag_corner(MasterApp& app, const ImGuiWindow* window, ImVec2 by) {
    // Three pixels inside the corner, to land on the resize grip. The point is taken once and both
    // moves are measured from it: a drag by (40, 20) goes to +20, +10 and then to +40, +20.
    const ImVec2 corner(window->Pos.x + window->Size.x - 3, window->Pos.y + window->Size.y - 3);
    mouse_move(corner);
    // ImGui finds the hovered window from the previous frame's layout, so each step gets two
    // frames to take effect.
    frames(app, 2);
    mouse_button(ImGuiMouseButton_Left, true);
    frames(app, 2);
    mouse_move(ImVec2(corner.x + by.x / 2, corner.y + by.y / 2));
    frames(app, 2);
    mouse_move(ImVec2(corner.x + by.x, corner.y + by.y));
    frames(app, 2);
    mouse_button(ImGuiMouseButton_Left, false);
    frames(app, 2);
}

// Turns queued for the same frame add up, whereas a second mouse position replaces the first.
void GuiDriver::mouse_wheel(float steps) { script(0).wheel += steps; }

void GuiDriver::drop_file(std::string path) { script(0).dropped.push_back(std::move(path)); }

void GuiDriver::request_close() { script(0).close = true; }

void GuiDriver::frame(const std::function<void(GuiContext&)>& fn) {
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    FrameInput input;
    // With nothing queued the script stays blank: the modifiers and the wheel are cleared, while
    // keys, buttons and the mouse position keep their last state.
    FrameScript s;
    if (!scripts_.empty()) {
        s = std::move(scripts_.front());
        scripts_.pop_front();
    }
    // The frame's key events end where the program's loop ends them; the rest opens the
    // next frame's events, before what was queued for it.
    FrameKeyBatch batch;
    // The batch is asked about key events in order, up to the first it refuses. If A is pressed
    // and released in one script, the cut falls on the release, and text events after it move
    // along.
    const auto cut = std::ranges::find_if(s.events, [&](const InputEvent& event) {
        const auto* e = std::get_if<KeyEvent>(&event);
        return e && !batch.takes(e->pressed, e->imgui_key);
    });
    if (cut != s.events.end()) {
        FrameScript& next = script(0);
        // Presses that move on take their modifiers with them, or a shortcut would reach the next
        // frame without its Ctrl. This has to come before the events are moved from.
        for (auto it = cut; it != s.events.end(); ++it) {
            if (const auto* e = std::get_if<KeyEvent>(&*it); e && e->pressed) next.modifiers = e->modifiers;
        }
        next.events.insert(next.events.begin(), std::make_move_iterator(cut), std::make_move_iterator(s.events.end()));
        s.events.erase(cut, s.events.end());
    }
    for (const InputEvent& event : s.events) {
        if (const auto* e = std::get_if<KeyEvent>(&event)) io.KeysDown[e->imgui_key] = e->pressed;
    }
    io.KeyCtrl = s.modifiers.ctrl;
    io.KeyShift = s.modifiers.shift;
    io.KeyAlt = s.modifiers.alt;
    io.KeySuper = false;
    if (s.mouse_pos) io.MousePos = *s.mouse_pos;
    for (const auto& [button, down] : s.buttons) io.MouseDown[button] = down;
    io.MouseWheel = s.wheel;
    input.events = std::move(s.events);
    input.dropped_files = std::move(s.dropped);
    input.close_requested = s.close;

    prepare_keyboard_navigation(input);
    // ImGui takes in the IO state here, so the keys, modifiers and mouse set above must already be
    // in place.
    ImGui::NewFrame();
    GuiContext gui{platform_, input, std::nullopt};
    fn(gui);
    ImGui::Render();
    last_events_ = std::move(input.events);
    next_frame_ = gui.next_frame_within;
    ++frame_count_;
}

void GuiDriver::frames(MasterApp& app, int n) {
    for (int i = 0; i < n; ++i) frame([&app](GuiContext& gui) { update(app, gui); });
}

bool GuiDriver::frames_until(MasterApp& app, const std::function<bool()>& done, std::chrono::milliseconds within) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    // Asked before the time check, so a condition met by the last frame still counts, and one that
    // already holds runs no frame.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        frames(app);
        // The limit is in real time, not ImGui's, and the short sleep gives the engine time to
        // work between frames.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

ImGuiWindow* GuiDriver::window(std::string_view name) const {
    ImGui::SetCurrentContext(context_);
    // ImGui restarts its name hash at "###", which is why "###dlg1" finds a window whatever title
    // precedes that mark.
    return ImGui::FindWindowByName(std::string(name).c_str());
}

ImGuiWindow* GuiDriver::grid_of(const WindowEntry& w) const {
    const ImGuiWindow* parent = window("###" + poll_window_identity(w));
    for (ImGuiWindow* c : context_->Windows) {
        // ImGui builds a child window's name from its parent's name, a slash and its own name with
        // an id, so the grid is known by that middle part.
        if ((c->Flags & ImGuiWindowFlags_ChildWindow) && c->ParentWindow == parent &&
            std::string_view(c->Name).find("/grid_") != std::string_view::npos)
            return c;
    }
    return nullptr;
}

ImVec2 GuiDriver::cell(const WindowEntry& w, std::uint64_t row, bool name) const {
    ImGui::SetCurrentContext(context_);
    const PollWindow& pw = w.document.window;
    const GridLayout layout = grid_layout(pw.table, pw.RowsDialog, pw.HexMode);
    const GridGeometry geo =
        grid_geometry(layout, w.grid_texts.widest, {pw.RowsDialog, pw.OneBased, pw.HideNames, false, pw.HexMode},
                      pw.ColumnWidth, pw.RowHight, ImGui::GetFrameHeight(), ImGui::GetStyle().FramePadding.x);
    const GridCell c = grid_cell_of_row(layout, row);
    const ImGuiWindow* grid = grid_of(w);
    // A point off the display tells the caller that the window has no grid.
    if (!grid) return ImVec2(-1, -1);
    const float x = name ? geo.name_x[c.column] + geo.name_widths[c.column] / 2
                         : geo.value_x[c.column] + geo.value_widths[c.column] / 2;
    const float y = (geo.row_height + kGridSpacing) * static_cast<float>(c.line + 1) + geo.row_height / 2;
    // Scrolling shifts the content, so it is subtracted. Visibility is not checked: a row scrolled
    // out of view gives a point outside the grid, and a click there misses it.
    return ImVec2(grid->Pos.x - grid->Scroll.x + x, grid->Pos.y - grid->Scroll.y + y);
}

std::vector<ImGuiWindow*> GuiDriver::windows_titled(std::string_view title) const {
    std::vector<ImGuiWindow*> found;
    for (ImGuiWindow* w : context_->Windows) {
        // ImGui keeps windows it no longer draws in its list, so closed ones have to be passed
        // over.
        if (!w->Active || (w->Flags & ImGuiWindowFlags_ChildWindow)) continue;
        std::string_view name(w->Name);
        const auto id_mark = name.find("###");
        // "Setup###dlg1" matches "Setup". Without a mark, find gives npos and the whole name is
        // compared.
        if (name.substr(0, id_mark) == title) found.push_back(w);
    }
    return found;
}

}  // namespace kestrix::test
