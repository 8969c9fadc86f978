// The SDL menus on SDL's own display-less video driver: a window with a menu bar, and the player's
// clicks, motion and keys put into SDL's event queue as the X server would deliver them.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/env_override.h"
#include "platform/input/input_source.h"
#include "platform/input/virtual_key_table.h"
#include "platform/menus/menu_backend.h"
#include "platform/window/window_backend.h"
#include "platform/window/window_system.h"

namespace {

// Two titles, "File" (items 11, 12) and "View" (items 21, 22).
PlatformMenuTree TwoTitleBar() {
    PlatformMenuTree t;
    t.menus.resize(3);
    t.menus[0] = {{"File", 1, false, false, false, 1}, {"View", 2, false, false, false, 2}};
    t.menus[1] = {{"Open", 11}, {"Close", 12}};
    t.menus[2] = {{"Full screen", 21}, {"Music", 22}};
    return t;
}

class SdlMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        backend_ = MakeSdlWindowBackend();
        if (!backend_->Start()) GTEST_SKIP() << "SDL's dummy video driver is not there";
        WindowCreateParams p;
        p.captionSjis = "menus";
        p.client = {0, 0, 320, 240};
        window_ = backend_->Create(p, "menus");
        ASSERT_NE(window_, 0u);
        SdlMenuBackend().SetBar(window_, TwoTitleBar());
        DrainEvents();
    }
    void TearDown() override {
        ResetHeadlessInput();  // lets go of the keys and buttons the menus claimed
        if (!backend_) return;
        SdlMenuBackend().DestroyBarWindow();
        DrainEvents();
        backend_->Stop();
    }

    void Push(SDL_Event e) { SDL_PushEvent(&e); }
    void Click(int x, int y) {
        SDL_Event e{};
        e.type = SDL_MOUSEBUTTONDOWN;
        e.button.windowID = window_;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = SDL_PRESSED;
        e.button.x = x;
        e.button.y = y;
        Push(e);
    }
    void Motion(int x, int y) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = window_;
        e.motion.x = x;
        e.motion.y = y;
        Push(e);
    }
    void Key(SDL_Keycode key, SDL_Scancode code) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.windowID = window_;
        e.key.state = SDL_PRESSED;
        e.key.keysym.sym = key;
        e.key.keysym.scancode = code;
        Push(e);
    }
    // Runs the pump (the bar's click opens its menu, which runs until closed) and returns the menu
    // commands the window received.
    std::vector<int> Pump() {
        backend_->PumpSystemEvents();
        std::vector<int> ids;
        WindowEvent ev;
        while (PollWindowEvent(&ev))
            if (ev.kind == WindowEventKind::MenuCommand) ids.push_back(ev.a);
        return ids;
    }
    void DrainEvents() { Pump(); }

    EnvOverride driver_{"SDL_VIDEODRIVER", "dummy"};
    // No desktop session either: SDL would open a D-Bus connection through it that it never frees.
    EnvOverride display_{"DISPLAY", nullptr};
    EnvOverride bus_{"DBUS_SESSION_BUS_ADDRESS", nullptr};
    std::unique_ptr<WindowBackend> backend_;
    PlatformWindow window_ = 0;
};

// The titles' places in the bar: "File" from x = 2, "View" after it.
constexpr int kFileX = 10, kViewX = 60, kBarY = 8;

TEST_F(SdlMenuTest, DownAndEnterChooseInTheTitlesMenu) {
    Click(kFileX, kBarY);
    Key(SDLK_DOWN, SDL_SCANCODE_DOWN);
    Key(SDLK_DOWN, SDL_SCANCODE_DOWN);
    Key(SDLK_RETURN, SDL_SCANCODE_RETURN);
    EXPECT_EQ(Pump(), (std::vector<int>{12}));
    // Enter is the menu's until released: its repeat does not reach the window, its release ends that.
    WindowEvent repeat = MakeWindowEvent(WindowEventKind::KeyDown, window_, 0x0D);
    EXPECT_TRUE(PlatformKeyEventClaimed(repeat));
    EXPECT_TRUE(PlatformKeyEventClaimed(MakeWindowEvent(WindowEventKind::KeyUp, window_, 0x0D)));
    EXPECT_FALSE(PlatformKeyEventClaimed(repeat));
}

TEST_F(SdlMenuTest, MovingOntoAnotherTitleSwitchesToItsMenu) {
    Click(kFileX, kBarY);
    Motion(kViewX, kBarY);
    Key(SDLK_DOWN, SDL_SCANCODE_DOWN);
    Key(SDLK_RETURN, SDL_SCANCODE_RETURN);
    EXPECT_EQ(Pump(), (std::vector<int>{21})) << "the View menu took the keys";
}

TEST_F(SdlMenuTest, ADismissRequestClosesTheOpenMenu) {
    Click(kFileX, kBarY);
    DismissPlatformMenus();  // a signal arrived
    Key(SDLK_DOWN, SDL_SCANCODE_DOWN);
    Key(SDLK_RETURN, SDL_SCANCODE_RETURN);
    EXPECT_TRUE(Pump().empty()) << "closed before the keys were read";
}

}  // namespace
