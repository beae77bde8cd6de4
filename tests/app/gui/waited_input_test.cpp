// The input that reached the main window while the program could not draw (the modal
// file dialog) is dropped from SDL's queue when the program draws again, never replayed;
// the window's own events stay, and ImGui holds no key or button down afterwards.
#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <vector>

#include "app/gui/platform/sdl_toolkit.h"

namespace kestrix {
namespace {

SDL_Event waited_event(Uint32 type) {
    SDL_Event e{};
    e.type = type;
    if (type == SDL_WINDOWEVENT) e.window.event = SDL_WINDOWEVENT_RESIZED;
    if (type == SDL_TEXTINPUT) e.text.text[0] = '7';
    if (type == SDL_KEYDOWN || type == SDL_KEYUP) e.key.keysym.sym = SDLK_7;
    return e;
}

TEST(WaitedInput, KeysTextButtonsAndWheelAreDroppedWindowEventsStay) {
    ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    const Uint32 typed[] = {SDL_KEYDOWN,   SDL_TEXTINPUT,  SDL_KEYUP,      SDL_WINDOWEVENT,     SDL_MOUSEBUTTONDOWN,
                            SDL_MOUSEMOTION, SDL_MOUSEBUTTONUP, SDL_MOUSEWHEEL, SDL_TEXTEDITING, SDL_QUIT};
    for (Uint32 type : typed) {
        SDL_Event e = waited_event(type);
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    }
    ImGuiContext* context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.KeysDown[SDL_SCANCODE_7] = true;
    io.KeysDown[SDL_SCANCODE_RETURN] = true;
    io.KeyCtrl = true;
    io.MouseDown[0] = true;
    io.MouseWheel = 1.0f;

    drop_input_that_waited();

    std::vector<Uint32> left;
    for (SDL_Event e; SDL_PollEvent(&e);) left.push_back(e.type);
    EXPECT_EQ(left, (std::vector<Uint32>{SDL_WINDOWEVENT, SDL_MOUSEMOTION, SDL_QUIT}));
    EXPECT_FALSE(io.KeysDown[SDL_SCANCODE_7]);
    EXPECT_FALSE(io.KeysDown[SDL_SCANCODE_RETURN]);
    EXPECT_FALSE(io.KeyCtrl);
    EXPECT_FALSE(io.MouseDown[0]);
    EXPECT_EQ(io.MouseWheel, 0.0f);
    ImGui::DestroyContext(context);
    SDL_Quit();
}

}  // namespace
}  // namespace kestrix
