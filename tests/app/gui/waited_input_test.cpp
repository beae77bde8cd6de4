// The input that reached the main window while the program could not draw (the modal
// file dialog) is dropped from SDL's queue the moment the dialog returns, never
// replayed; the window's own events stay, and so does what is typed after the dialog
// returned while the frame goes on (opening the chosen file). After that frame ImGui
// holds no key or button down, and a key press held over for the next frame is dropped.
#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <functional>
#include <vector>

#include "app/gui/platform/sdl_toolkit.h"

namespace kestrix {
namespace {

SDL_Event waited_event(Uint32 type, char typed = '7') {
    SDL_Event e{};
    e.type = type;
    if (type == SDL_WINDOWEVENT) e.window.event = SDL_WINDOWEVENT_RESIZED;
    if (type == SDL_TEXTINPUT) e.text.text[0] = typed;
    if (type == SDL_KEYDOWN || type == SDL_KEYUP) e.key.keysym.sym = typed;
    return e;
}

void push_typed(std::initializer_list<Uint32> types, char typed = '7') {
    for (Uint32 type : types) {
        SDL_Event e = waited_event(type, typed);
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    }
}

// The events left in SDL's queue, as (type, the key or character typed).
std::vector<std::pair<Uint32, char>> queued_input() {
    std::vector<std::pair<Uint32, char>> left;
    for (SDL_Event e; SDL_PollEvent(&e);) {
        char typed = 0;
        if (e.type == SDL_TEXTINPUT) typed = e.text.text[0];
        if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) typed = static_cast<char>(e.key.keysym.sym);
        left.emplace_back(e.type, typed);
    }
    return left;
}

struct WaitedInput : ::testing::Test {
    void SetUp() override {
        ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        context = ImGui::CreateContext();
    }
    void TearDown() override {
        ImGui::DestroyContext(context);
        SDL_Quit();
    }
    ImGuiContext* context = nullptr;
};

TEST_F(WaitedInput, KeysTextButtonsAndWheelAreDroppedWindowEventsStay) {
    push_typed({SDL_KEYDOWN, SDL_TEXTINPUT, SDL_KEYUP, SDL_WINDOWEVENT, SDL_MOUSEBUTTONDOWN, SDL_MOUSEMOTION,
          SDL_MOUSEBUTTONUP, SDL_MOUSEWHEEL, SDL_TEXTEDITING, SDL_QUIT});
    drop_input_that_waited();
    EXPECT_EQ(queued_input(), (std::vector<std::pair<Uint32, char>>{{SDL_WINDOWEVENT, 0}, {SDL_MOUSEMOTION, 0}, {SDL_QUIT, 0}}));
}

// A file dialog that stands in for the desktop's: while it is "open", keys reach the main
// window (7 typed); it then answers with a file.
class TypedMeanwhile final : public FileDialog {
public:
    std::vector<std::string> open_files(const FileDialogRequest&) override {
        typed();
        return {"/plant/a.mbp"};
    }
    std::optional<std::string> open_file(const FileDialogRequest&) override {
        typed();
        return "/plant/a.mbp";
    }
    std::optional<std::string> save_file(const FileDialogRequest&) override {
        typed();
        return "/plant/b.mbp";
    }

private:
    static void typed() { push_typed({SDL_KEYDOWN, SDL_TEXTINPUT, SDL_KEYUP, SDL_MOUSEBUTTONDOWN}, '7'); }
};

// Keys typed right after the dialog returned, while the frame goes on opening the chosen
// file, reach the next frame: only what came while it was open is dropped. Each kind of
// dialog call.
TEST_F(WaitedInput, WhatIsTypedAfterTheDialogReturnedStays) {
    TypedMeanwhile desktop;
    ModalFileDialog dialog(desktop);
    const std::vector<std::function<bool()>> calls = {
        [&] { return !dialog.open_files({}).empty(); },
        [&] { return dialog.open_file({}).has_value(); },
        [&] { return dialog.save_file({}).has_value(); },
    };
    for (std::size_t i = 0; i < calls.size(); ++i) {
        push_typed({SDL_KEYDOWN}, '1');  // typed in the slow frame before the dialog opened
        EXPECT_TRUE(calls[i]());
        push_typed({SDL_KEYDOWN, SDL_TEXTINPUT, SDL_KEYUP}, '8');  // while the chosen file opens
        EXPECT_TRUE(dialog.take_shown()) << i;
        std::optional<SDL_Event> held;
        release_input_after_wait(held);
        EXPECT_EQ(queued_input(), (std::vector<std::pair<Uint32, char>>{{SDL_KEYDOWN, '8'}, {SDL_TEXTINPUT, '8'}, {SDL_KEYUP, '8'}}))
            << "call " << i;
        EXPECT_FALSE(dialog.take_shown()) << i;
    }
}

// After the frame that showed the dialog: ImGui holds no key or button down, and a key
// press the loop held over for the next frame (a key released and pressed again in one
// slow frame: its text was dropped with the waited input) goes too; a held release stays,
// so that no key is left down.
TEST_F(WaitedInput, AHeldKeyPressIsDroppedAHeldReleaseStays) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeysDown[SDL_SCANCODE_7] = true;
    io.KeysDown[SDL_SCANCODE_RETURN] = true;
    io.KeyCtrl = true;
    io.MouseDown[0] = true;
    io.MouseWheel = 1.0f;

    std::optional<SDL_Event> held = waited_event(SDL_KEYDOWN);
    release_input_after_wait(held);
    EXPECT_FALSE(held) << "the held press was replayed";
    EXPECT_FALSE(io.KeysDown[SDL_SCANCODE_7]);
    EXPECT_FALSE(io.KeysDown[SDL_SCANCODE_RETURN]);
    EXPECT_FALSE(io.KeyCtrl);
    EXPECT_FALSE(io.MouseDown[0]);
    EXPECT_EQ(io.MouseWheel, 0.0f);

    held = waited_event(SDL_KEYUP);
    release_input_after_wait(held);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->type, static_cast<Uint32>(SDL_KEYUP));
}

}  // namespace
}  // namespace kestrix
