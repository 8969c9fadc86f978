// The real program on a real X display under the window manager the run chose (skipped without a
// display): full screen and back, maximise and restore, a corner drag and a game larger than the
// screen leave the main window where the player expects it, drawn over its whole client area. The
// player's keys and mouse are xdotool's; the window's place comes from xwininfo, its pixels from
// the X server.
#include <gtest/gtest.h>

#include <X11/Xlib.h>  // the types; libX11 itself is loaded at run time
#include <X11/Xutil.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/desktop_program.h"
#include "tools/lib/picture_encoders.h"

namespace {

using namespace std::chrono_literals;
using desktop::DesktopProgram;
using desktop::Game;
using desktop::MakeGame;
using desktop::Output;

// The colour of every game's one picture (R, G, B); the window's own background is black.
constexpr uint8_t kRed = 0x40, kGreen = 0xC0, kBlue = 0x80;

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Rect& r) {
    return out << r.x << "," << r.y << " " << r.width << "x" << r.height;
}

// The window's client area on the screen, as xwininfo tells it.
std::optional<Rect> ClientRect(unsigned long window) {
    std::istringstream in(Output({"xwininfo", "-id", std::to_string(window)}));
    Rect r;
    int found = 0;
    for (std::string line; std::getline(in, line);) {
        const auto value = [&](const char* key, int& out) {
            const size_t at = line.find(key);
            if (at == std::string::npos) return;
            out = std::atoi(line.c_str() + at + std::string(key).size());
            ++found;
        };
        value("Absolute upper-left X:", r.x);
        value("Absolute upper-left Y:", r.y);
        value("Width:", r.width);
        value("Height:", r.height);
    }
    if (found != 4) return std::nullopt;
    return r;
}

// The rectangle once it has held still for half a second (the window manager has done moving it).
std::optional<Rect> SettledRect(unsigned long window) {
    std::optional<Rect> last = ClientRect(window);
    for (int i = 0; i < 40; ++i) {
        std::this_thread::sleep_for(250ms);
        std::optional<Rect> now = ClientRect(window);
        std::this_thread::sleep_for(250ms);
        std::optional<Rect> again = ClientRect(window);
        if (now && again && *now == *again && last && *last == *now) return now;
        last = again;
    }
    return last;
}

// Whether a window manager still holds the pointer, as it does from the press that starts a drag
// until it has handled the release and given the window its last size.
bool PointerHeldByTheDesktop() {
    void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (!x11) return false;
    auto open = reinterpret_cast<decltype(&XOpenDisplay)>(dlsym(x11, "XOpenDisplay"));
    auto close = reinterpret_cast<decltype(&XCloseDisplay)>(dlsym(x11, "XCloseDisplay"));
    auto grab = reinterpret_cast<decltype(&XGrabPointer)>(dlsym(x11, "XGrabPointer"));
    auto ungrab = reinterpret_cast<decltype(&XUngrabPointer)>(dlsym(x11, "XUngrabPointer"));
    auto root = reinterpret_cast<decltype(&XDefaultRootWindow)>(dlsym(x11, "XDefaultRootWindow"));
    Display* display = open && close && grab && ungrab && root ? open(nullptr) : nullptr;
    if (!display) return false;
    const int result = grab(display, root(display), False, 0, GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
    if (result == GrabSuccess) ungrab(display, CurrentTime);
    close(display);
    return result == AlreadyGrabbed;
}

// A loaded desktop may answer a size change or a drag later than one settling look: the window is
// looked at once its rectangle differs from the one before (or after 30 s, when it never does).
std::optional<Rect> SettledRectOnceChanged(unsigned long window, const Rect& before) {
    for (auto end = std::chrono::steady_clock::now() + 30s;
         std::chrono::steady_clock::now() < end && ClientRect(window) == before;)
        std::this_thread::sleep_for(100ms);
    return SettledRect(window);
}

// The window's pixels as the X server holds them, for the part of the window on the screen (the
// server has no others): true where the picture's colour is.
class WindowPixels {
public:
    explicit WindowPixels(unsigned long window) {
        const std::optional<Rect> client = ClientRect(window);
        void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
        if (!x11 || !client) return;
        auto open = reinterpret_cast<decltype(&XOpenDisplay)>(dlsym(x11, "XOpenDisplay"));
        auto close = reinterpret_cast<decltype(&XCloseDisplay)>(dlsym(x11, "XCloseDisplay"));
        auto screenWidth = reinterpret_cast<decltype(&XDisplayWidth)>(dlsym(x11, "XDisplayWidth"));
        auto screenHeight = reinterpret_cast<decltype(&XDisplayHeight)>(dlsym(x11, "XDisplayHeight"));
        auto get = reinterpret_cast<decltype(&XGetImage)>(dlsym(x11, "XGetImage"));
        auto onError = reinterpret_cast<decltype(&XSetErrorHandler)>(dlsym(x11, "XSetErrorHandler"));
        auto sync = reinterpret_cast<decltype(&XSync)>(dlsym(x11, "XSync"));
        Display* display =
            open && close && screenWidth && screenHeight && get && onError && sync ? open(nullptr) : nullptr;
        if (!display) return;
        // A window that the program resizes meanwhile refuses the read (no pixels then, and the
        // caller looks again) rather than ending the test process as Xlib's own handler would.
        const XErrorHandler before = onError([](Display*, XErrorEvent*) { return 0; });
        width_ = client->width;
        height_ = client->height;
        visible_ = {std::max(0, -client->x), std::max(0, -client->y), 0, 0};
        visible_.width = std::min(client->x + client->width, screenWidth(display, 0)) - std::max(client->x, 0);
        visible_.height = std::min(client->y + client->height, screenHeight(display, 0)) - std::max(client->y, 0);
        pixels_.assign(static_cast<size_t>(width_) * height_, 0);
        if (visible_.width > 0 && visible_.height > 0) {
            if (XImage* image = get(display, window, visible_.x, visible_.y, static_cast<unsigned>(visible_.width),
                                    static_cast<unsigned>(visible_.height), AllPlanes, ZPixmap)) {
                for (int y = 0; y < visible_.height; ++y)
                    for (int x = 0; x < visible_.width; ++x)
                        pixels_[static_cast<size_t>(y + visible_.y) * width_ + x + visible_.x] =
                            static_cast<uint32_t>(XGetPixel(image, x, y));
                XDestroyImage(image);
            }
        }
        sync(display, False);
        onError(before);
        close(display);
    }
    int Width() const { return width_; }
    int Height() const { return height_; }
    const Rect& Visible() const { return visible_; }
    bool Picture(int x, int y) const {
        if (x < 0 || y < 0 || x >= width_ || y >= height_) return false;
        const uint32_t p = pixels_[static_cast<size_t>(y) * width_ + x];
        // Smoothing may move a channel by one.
        const auto near = [](int a, int b) { return a - b <= 2 && b - a <= 2; };
        return near((p >> 16) & 0xFF, kRed) && near((p >> 8) & 0xFF, kGreen) && near(p & 0xFF, kBlue);
    }
    // The picture's first and last pixel along the row y, or the column x.
    std::optional<std::pair<int, int>> Columns(int y) const { return Run(width_, [&](int i) { return Picture(i, y); }); }
    std::optional<std::pair<int, int>> Rows(int x) const { return Run(height_, [&](int i) { return Picture(x, i); }); }

private:
    template <class F>
    static std::optional<std::pair<int, int>> Run(int n, F shows) {
        int first = -1, last = -1;
        for (int i = 0; i < n; ++i)
            if (shows(i)) {
                if (first < 0) first = i;
                last = i;
            }
        if (first < 0) return std::nullopt;
        return std::pair{first, last};
    }
    int width_ = 0, height_ = 0;
    Rect visible_;
    std::vector<uint32_t> pixels_;
};

// Where the picture is not as it should be: it fills the client, or (fitted by the first scaling
// mode, as a maximised window is) lies centred in it with borders of equal size on two opposite
// sides; as far as the screen shows. Empty when it is so.
std::string PictureMisfit(unsigned long window, bool fitted, int logicalWidth, int logicalHeight) {
    const WindowPixels pixels(window);
    if (pixels.Width() <= 0) return "no pixels from the X server";
    const Rect& v = pixels.Visible();
    int expectW = pixels.Width(), expectH = pixels.Height();
    if (fitted) {
        if (static_cast<int64_t>(pixels.Height()) * logicalWidth > static_cast<int64_t>(pixels.Width()) * logicalHeight)
            expectH = static_cast<int>(static_cast<int64_t>(logicalHeight) * pixels.Width() / logicalWidth);
        else
            expectW = static_cast<int>(static_cast<int64_t>(logicalWidth) * pixels.Height() / logicalHeight);
    }
    const int left = (pixels.Width() - expectW) / 2, top = (pixels.Height() - expectH) / 2;
    const int right = std::min(left + expectW, v.x + v.width) - 1, bottom = std::min(top + expectH, v.y + v.height) - 1;
    const auto columns = pixels.Columns(v.y + v.height / 2);
    const auto rows = pixels.Rows(v.x + v.width / 2);
    const std::string client = "client " + std::to_string(pixels.Width()) + "x" + std::to_string(pixels.Height());
    if (!columns || !rows) return "the picture is nowhere in the " + client;
    const auto near = [](int a, int b) { return a - b <= 1 && b - a <= 1; };
    if (near(columns->first, std::max(left, v.x)) && near(columns->second, right) && near(rows->first, std::max(top, v.y)) &&
        near(rows->second, bottom))
        return "";
    return client + ": the picture covers columns " + std::to_string(columns->first) + " to " +
           std::to_string(columns->second) + " and rows " + std::to_string(rows->first) + " to " +
           std::to_string(rows->second) + ", not " + std::to_string(std::max(left, v.x)) + " to " +
           std::to_string(right) + " and " + std::to_string(std::max(top, v.y)) + " to " + std::to_string(bottom);
}

// The picture as PictureMisfit wants it once the program has drawn the window for its settled size:
// a frame drawn for the size before may still be on the screen for a moment.
void ExpectPictureFills(unsigned long window, bool fitted, int logicalWidth, int logicalHeight) {
    std::string misfit = PictureMisfit(window, fitted, logicalWidth, logicalHeight);
    for (int i = 0; i < 50 && !misfit.empty(); ++i) {
        std::this_thread::sleep_for(200ms);
        misfit = PictureMisfit(window, fitted, logicalWidth, logicalHeight);
    }
    EXPECT_EQ(misfit, "");
}

// The frame's extents (left, right, top, bottom) that the window manager announces; zeros without.
std::vector<int> FrameExtents(unsigned long window) {
    std::string p = desktop::Property(window, "_NET_FRAME_EXTENTS");
    const size_t eq = p.find('=');
    p = eq == std::string::npos ? "" : p.substr(eq + 1);
    for (char& c : p) c = c == ',' ? ' ' : c;
    std::vector<int> out;
    for (unsigned long n : desktop::Numbers(p)) out.push_back(static_cast<int>(n));
    if (out.size() != 4) out.assign(4, 0);
    return out;
}

// A game of the given size showing one picture of its colour over all of it. Options: "menu" gives
// it a menu bar, "resizable" a frame the player may drag, "resizeTo" a second logical size that W
// switches to (noting "sized" in the debug log; the picture covers both sizes); F switches full
// screen on and off and notes "full N" in the debug log; a left click notes "click X Y" in the
// game's coordinates.
void MakePlaceGame(Game& game, int width, int height, const std::string& caption, bool menu, bool resizable,
                   std::optional<std::pair<int, int>> resizeTo = std::nullopt) {
    PngSpec png;
    png.width = resizeTo ? std::max(width, resizeTo->first) : width;
    png.height = resizeTo ? std::max(height, resizeTo->second) : height;
    png.colourType = 2;
    png.samples.resize(static_cast<size_t>(png.width) * png.height * 3);
    for (size_t i = 0; i < png.samples.size(); i += 3) {
        png.samples[i] = kRed;
        png.samples[i + 1] = kGreen;
        png.samples[i + 2] = kBlue;
    }
    const std::vector<uint8_t> bytes = EncodePng(png);
    game.work.WriteFile("game/cg/bg.png", std::string(bytes.begin(), bytes.end()));
    std::string s = ".config width=" + std::to_string(width) + " height=" + std::to_string(height) + " caption=\"" +
                    caption + "\" resizable=" + (resizable ? "1" : "0") +
                    "\n.var int fkey = 0\n.var int wkey = 0\n.var int full = 0\n.var str line = \"\"\n"
                    ".script main.txt\n*SYSTEM_START\n"
                    "  lay name=\"bg\", file=\"cg/bg.png\", x=0, y=0, priority=1\n";
    if (menu)
        s += "  menu path=\"bar/\", caption=\"Menu\", priority=1\n"
             "  menu path=\"bar/view/\", caption=\"View\", priority=1\n"
             "  menu path=\"bar/view/full\", caption=\"Full screen\", priority=1, id=21\n"
             "  window window=0, menu=\"bar/\"\n";
    s += "  fkey = key_press70\n"
         "  wkey = key_press87\n"
         "*idle\n"
         "  wait frames=1\n"
         "  if key_press70 != fkey\n"
         "    fkey = key_press70\n"
         "    windowinfo window=0, result=full, fullscreen=1\n"
         "    window window=0, fullscreen=1 - full\n"
         "    windowinfo window=0, result=full, fullscreen=1\n"
         "    line = \"full \" + str(full)\n"
         "    system code=52, s1=line\n"
         "  end\n";
    if (resizeTo)
        s += "  if key_press87 != wkey\n"
             "    wkey = key_press87\n"
             "    window window=0, width=" +
             std::to_string(resizeTo->first) + ", height=" + std::to_string(resizeTo->second) +
             "\n"
             "    line = \"sized\"\n"
             "    system code=52, s1=line\n"
             "  end\n";
    s += "  if mouse_last != 0\n"
         "    line = \"click \" + str(mouse_x) + \" \" + str(mouse_y)\n"
         "    system code=52, s1=line\n"
         "    mouse_last = 0\n"
         "  end\n"
         "  goto idle\n";
    ASSERT_NO_FATAL_FAILURE(MakeGame(game, s));
}

class DesktopWindowPlace : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
        unsetenv("QOKARI_HEADLESS");
        ASSERT_TRUE(desktop::HaveXdotool()) << "xdotool is needed to act as the player";
    }

    // Starts the game and waits for its main window.
    unsigned long Start(DesktopProgram& program, const std::string& caption) {
        EXPECT_TRUE(program.Started());
        const std::optional<unsigned long> window = program.WaitForWindow(caption, 60s);
        EXPECT_TRUE(window.has_value()) << "no main window; stderr:\n" << program.Errors();
        if (!window) return 0;
        Output({"xdotool", "windowactivate", "--sync", std::to_string(*window)});
        return *window;
    }

    // Presses F with the game's window focused and waits for the game to note the switch.
    static void SwitchFullScreen(DesktopProgram& program, unsigned long window, bool full) {
        const std::string line = full ? "full 1" : "full 0";
        const int before = LogCount(program, line);
        Output({"xdotool", "windowactivate", "--sync", std::to_string(window)});
        desktop::PressKeyOnFocus("f");
        for (int i = 0; i < 300 && LogCount(program, line) == before; ++i) std::this_thread::sleep_for(100ms);
        EXPECT_EQ(LogCount(program, line), before + 1) << "no \"" << line << "\"; stderr:\n" << program.Errors();
    }

    static int LogCount(const DesktopProgram& program, const std::string& text) {
        int n = 0;
        for (const std::string& line : program.LogLines()) n += line == text;
        return n;
    }
};

// The program's environment: no sound device, so that no notice waits to be answered.
const std::vector<std::string> kNoSound = {"SDL_AUDIODRIVER=dummy"};

TEST_F(DesktopWindowPlace, FullScreenRoundTripsOfAGameWithAMenuBarKeepItsPlaceAndSize) {
    Game game;
    ASSERT_NO_FATAL_FAILURE(MakePlaceGame(game, 640, 480, "Menu bar", /*menu=*/true, /*resizable=*/false));
    DesktopProgram program(game.folder, kNoSound);
    const unsigned long window = Start(program, "Menu bar");
    ASSERT_NE(window, 0u);
    const std::optional<Rect> start = SettledRect(window);
    ASSERT_TRUE(start);
    for (int trip = 1; trip <= 3; ++trip) {
        SwitchFullScreen(program, window, true);
        ASSERT_TRUE(SettledRect(window));
        SwitchFullScreen(program, window, false);
        EXPECT_EQ(SettledRect(window), start) << "after round trip " << trip;
    }
}

// Double clicks on the caption maximise and restore, as the player's do.
void DoubleClickCaption(unsigned long window) {
    const std::optional<Rect> r = ClientRect(window);
    if (!r) return;
    const int top = std::max(FrameExtents(window)[2], 16);
    Output({"xdotool", "mousemove", std::to_string(r->x + r->width / 2), std::to_string(r->y - top / 2), "click",
            "--repeat", "2", "--delay", "80", "1"});
}

TEST_F(DesktopWindowPlace, AMaximisedGameIsDrawnOverItsClientAndRestoresItsSizeAndPlace) {
    Game game;
    ASSERT_NO_FATAL_FAILURE(MakePlaceGame(game, 640, 480, "Maximise", /*menu=*/false, /*resizable=*/true));
    DesktopProgram program(game.folder, kNoSound);
    const unsigned long window = Start(program, "Maximise");
    ASSERT_NE(window, 0u);
    const std::optional<Rect> start = SettledRect(window);
    ASSERT_TRUE(start);

    DoubleClickCaption(window);
    const std::optional<Rect> maximised = SettledRect(window);
    ASSERT_TRUE(maximised);
    ASSERT_GT(maximised->width, start->width) << "not maximised";
    EXPECT_NO_FATAL_FAILURE(ExpectPictureFills(window, true, 640, 480)) << "maximised to " << *maximised;

    DoubleClickCaption(window);
    EXPECT_EQ(SettledRect(window), start) << "restored";
    EXPECT_NO_FATAL_FAILURE(ExpectPictureFills(window, false, 640, 480));
}

// Drags the bottom-right corner of the frame by 150 x 90 as the player's mouse does; the client
// rectangle once the window manager is done.
std::optional<Rect> DragCorner(unsigned long window, const Rect& start) {
    // The corner: inside the frame's border, or just outside the client where a window manager's
    // border is thin or invisible.
    const std::vector<int> frame = FrameExtents(window);
    const int cx = start.x + start.width + frame[1] / 2;
    const int cy = start.y + start.height + frame[3] / 2;
    Output({"xdotool", "mousemove", std::to_string(cx), std::to_string(cy)});
    std::this_thread::sleep_for(300ms);
    Output({"xdotool", "mousedown", "1"});
    std::this_thread::sleep_for(300ms);
    // As a person drags: each step once the window has followed the last (a busy desktop lags
    // behind the pointer, and may end the drag where the window was when the button came up). Some
    // managers follow a step only with the next one, so the wait for each is short.
    std::optional<Rect> before = start;
    for (int step = 0; step < 5; ++step) {
        Output({"xdotool", "mousemove_relative", "--", "30", "18"});
        desktop::WaitUntil([&] { return ClientRect(window) != before; }, 5s);
        before = ClientRect(window);
    }
    std::this_thread::sleep_for(300ms);
    Output({"xdotool", "mouseup", "1"});
    // The sizes a busy desktop shows before it has handled the release may hold still for a moment.
    desktop::WaitUntil([] { return !PointerHeldByTheDesktop(); }, 30s);
    return SettledRectOnceChanged(window, start);
}

TEST_F(DesktopWindowPlace, ACornerDragGrowsTheWindowFromThatCornerAndThePictureFillsIt) {
    Game game;
    ASSERT_NO_FATAL_FAILURE(MakePlaceGame(game, 640, 480, "Corner", /*menu=*/false, /*resizable=*/true));
    DesktopProgram program(game.folder, kNoSound);
    const unsigned long window = Start(program, "Corner");
    ASSERT_NE(window, 0u);
    const std::optional<Rect> start = SettledRect(window);
    ASSERT_TRUE(start);

    const std::optional<Rect> after = DragCorner(window, *start);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->x, start->x) << "after " << *after;
    EXPECT_EQ(after->y, start->y) << "after " << *after;
    // The desktop keeps the aspect: the drag of 150 x 90 grows both sides by about that much.
    EXPECT_GT(after->width, start->width + 100) << "after " << *after;
    EXPECT_GT(after->height, start->height + 60) << "after " << *after;
    EXPECT_NO_FATAL_FAILURE(ExpectPictureFills(window, false, 640, 480)) << "after " << *after;
}

// A resizable 4:3 game that switches to 16:9: the window takes the new size, the picture covers
// it, and the desktop keeps the new aspect while the player drags the corner.
TEST_F(DesktopWindowPlace, AResizableGameThatChangesItsLogicalSizeFillsItsWindowAndKeepsTheNewAspect) {
    constexpr int kNewWidth = 800, kNewHeight = 450;
    Game game;
    ASSERT_NO_FATAL_FAILURE(MakePlaceGame(game, 640, 480, "Aspect", /*menu=*/false, /*resizable=*/true,
                                          std::pair{kNewWidth, kNewHeight}));
    DesktopProgram program(game.folder, kNoSound);
    const unsigned long window = Start(program, "Aspect");
    ASSERT_NE(window, 0u);
    const std::optional<Rect> before = SettledRect(window);
    ASSERT_TRUE(before);

    Output({"xdotool", "windowactivate", "--sync", std::to_string(window)});
    desktop::PressKeyOnFocus("w");
    ASSERT_TRUE(program.WaitForLog("sized", 30s)) << program.Errors();
    const std::optional<Rect> sized = SettledRectOnceChanged(window, *before);
    ASSERT_TRUE(sized);
    EXPECT_EQ(sized->width, kNewWidth) << "client " << *sized;
    EXPECT_EQ(sized->height, kNewHeight) << "client " << *sized;
    EXPECT_NO_FATAL_FAILURE(ExpectPictureFills(window, false, kNewWidth, kNewHeight)) << "client " << *sized;

    const std::optional<Rect> dragged = DragCorner(window, *sized);
    ASSERT_TRUE(dragged);
    EXPECT_GT(dragged->width, sized->width + 100) << "after " << *dragged;
    // The frame keeps 16:9 (to a pixel of rounding), not the 4:3 the game started with.
    EXPECT_NEAR(dragged->height, dragged->width * kNewHeight / kNewWidth, 1) << "after " << *dragged;
    EXPECT_NO_FATAL_FAILURE(ExpectPictureFills(window, false, kNewWidth, kNewHeight)) << "after " << *dragged;
}

TEST_F(DesktopWindowPlace, AGameLargerThanTheScreenIsDrawnForTheClientItGetsAndClickedInItsCoordinates) {
    // Larger than the windowed tests' screen in both directions.
    constexpr int kWidth = 2000, kHeight = 1500;
    Game game;
    ASSERT_NO_FATAL_FAILURE(MakePlaceGame(game, kWidth, kHeight, "Large", /*menu=*/false, /*resizable=*/false));
    DesktopProgram program(game.folder, kNoSound);
    const unsigned long window = Start(program, "Large");
    ASSERT_NE(window, 0u);
    const std::optional<Rect> client = SettledRect(window);
    ASSERT_TRUE(client);
    ASSERT_LT(client->width, kWidth);
    EXPECT_NO_FATAL_FAILURE(ExpectPictureFills(window, false, kWidth, kHeight)) << "client " << *client;

    Output({"xdotool", "mousemove", std::to_string(client->x + client->width / 2),
            std::to_string(client->y + client->height / 2), "click", "1"});
    ASSERT_TRUE(program.WaitForLog("click ", 30s)) << program.Errors();
    int x = -1, y = -1;
    for (const std::string& line : program.LogLines())
        if (line.rfind("click ", 0) == 0) std::sscanf(line.c_str(), "click %d %d", &x, &y);
    // One client pixel is this many of the game's.
    const int slack = kWidth / client->width + 1;
    EXPECT_NEAR(x, kWidth / 2, slack);
    EXPECT_NEAR(y, kHeight / 2, slack);
}

}  // namespace
