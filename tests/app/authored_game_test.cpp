// A game made as an author makes one: its source assembled with the built qkasm, packed with the
// built "qkpack --settings", a few loose files beside the pack, then run headless. The script sets
// its frame rate, switches mouse input off and on again, shows QKG pictures loose and packed, and
// shows a picture it pre-loaded, which is gone from the disk by then.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/engine_startup.h"
#include "app/frame_loop.h"
#include "core/errors/error_report.h"
#include "core/files/file_buffer.h"
#include "core/windows/input.h"
#include "core/windows/screen_window.h"
#include "layers/pictures/preload_cache.h"
#include "platform/backend.h"
#include "platform/clock/clock.h"
#include "platform/env_override.h"
#include "platform/input/input_source.h"
#include "platform/input/virtual_key_table.h"
#include "platform/process/spawn_process.h"
#include "platform/temp_folder.h"
#include "platform/window/window_headless.h"
#include "platform/window/window_system.h"
#include "script/task_scheduler.h"
#include "tools/lib/bmp_writer.h"
#include "tools/lib/qkg_writer.h"
#include "tools/lib/release_game_writer.h"

namespace {

constexpr char kSource[] = R"(; An author's small game: its frame rate, its input, QKG pictures loose and packed, a pre-load.
.config width=320 height=240 caption="Authored"
.var int t0 = 0
.var str line = ""
.script main.txt
*SYSTEM_START
  framerate fps=20
  wait frames=3
  t0 = sys_playtime
  wait frames=10
  line = "20 fps: " + str(sys_playtime - t0) + " ms"
  system code=52, s1=line
  framerate fps=60
  t0 = sys_playtime
  wait frames=10
  line = "60 fps: " + str(sys_playtime - t0) + " ms"
  system code=52, s1=line
  lay name="loosefull", file="pictures/loose.qkg", x=0, y=0, priority=1
  lay name="loosebase", file="pictures/loose", x=10, y=0, priority=1
  lay name="packedfull", file="cg/packed.qkg", x=20, y=0, priority=1
  lay name="packedbase", file="cg/packed", x=30, y=0, priority=1
  file path="pictures/cached", preload=1
  input mouse=0
  line = "mouse off: held " + str(key_hold1) + ", pressed " + str(key_press1)
  wait frames=1
  lay name="cached", file="pictures/cached", x=40, y=0, priority=1
  wait frames=3
  line = line + "; then held " + str(key_hold1) + ", pressed " + str(key_press1)
  system code=52, s1=line
  input mouse=1
  wait frames=3
  line = "mouse on: held " + str(key_hold1) + ", pressed " + str(key_press1)
  system code=52, s1=line
  cmd end
)";

struct Picture {
    const char* file;
    int x, width, height;  // where the script shows it (y = 0), and its size
};
constexpr Picture kLoose = {"pictures/loose.qkg", 0, 6, 4};
constexpr Picture kLooseBase = {"", 10, 6, 4};
constexpr Picture kPacked = {"cg/packed.qkg", 20, 5, 3};
constexpr Picture kPackedBase = {"", 30, 5, 3};
constexpr Picture kCached = {"pictures/cached.bmp", 40, 4, 4};

uint32_t PixelFormula(int x, int y) { return 0xFF000000u | uint32_t(x * 40 + 10) << 16 | uint32_t(y * 50 + 20) << 8 | 0x77; }

std::vector<uint8_t> Bgra(int w, int h) {
    std::vector<uint8_t> bytes;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<uint8_t>(PixelFormula(x, y) >> shift));
    return bytes;
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

int RunTool(std::vector<std::string> argv, const std::string& workDir) {
    argv[0] = std::string(QOKARI_TEST_BINARY_DIR) + "/tools/" + argv[0];
    std::optional<pid_t> pid = SpawnProgram(argv, workDir);
    return pid ? WaitProcess(*pid) : -1;
}

// What the test's task pass saw and did while the game ran.
struct Observed {
    int pass = 0;
    std::string gameFolder;
    bool cursorShownBeforeMouseOff = false;
    bool cursorHiddenWhileMouseOff = false;
    bool cursorShownAfterMouseOn = false;
    bool preloaded = false;
    bool mouseWentOff = false;
};
Observed g_Seen;

bool Cached(std::string_view name) {
    FileBuffer buffer;
    return FindInPictureCache(buffer, name) == kSourceCache;
}

// The player's side: the window has the focus and the pointer rests in it; from the frame after
// the script switched mouse input off the left button is held down. Before that frame's scripts run
// the pre-loaded picture is taken off the disk, once the cache holds it.
int PlayerPass() {
    const int pass = ++g_Seen.pass;
    const PlatformWindow main = g_ScreenWindows[0]->windowHandle;
    if (pass == 1) InjectWindowEvent(MakeWindowEvent(WindowEventKind::FocusGained, main, 0));
    if (pass == 2) {
        const ScreenRect client = GetPlatformWindowClientRect(main).value_or(ScreenRect{});
        SetHeadlessCursorPos(client.x + 100, client.y + 100);
    }
    const bool mouseOn = GetInputPolling().mouse != 0;
    if (mouseOn && !g_Seen.mouseWentOff && pass > 2) g_Seen.cursorShownBeforeMouseOff = HeadlessCursorShown();
    if (!mouseOn && !g_Seen.mouseWentOff) {
        g_Seen.mouseWentOff = true;
        SetHeadlessMouseButtons(kSdlButtonLeftMask);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!Cached("pictures\\cached.bmp") && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        g_Seen.preloaded = Cached("pictures\\cached.bmp");
        std::filesystem::remove(g_Seen.gameFolder + "/" + kCached.file);
    } else if (!mouseOn) {
        g_Seen.cursorHiddenWhileMouseOff = !HeadlessCursorShown();
    } else if (g_Seen.mouseWentOff) {
        g_Seen.cursorShownAfterMouseOn = HeadlessCursorShown();
    }
    return RunTaskTree(g_TaskTree.root);
}

class AuthoredGameTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The author's folders: the source, the assembler's output with a picture to pack, and the
        // folder that is shipped (the pack, qkcfg.dat and loose pictures).
        work_.WriteFile("game.qks", kSource);
        ASSERT_EQ(RunTool({"qkasm", "-o", "game", "game.qks"}, work_.path()), 0);
        WriteBytes(work_ / "game/" + kPacked.file, EncodeQkg(kPacked.width, kPacked.height, Bgra(kPacked.width, kPacked.height), 1));
        ASSERT_EQ(RunTool({"qkpack", "--settings", "out/data.qkp", "game"}, work_.path()), 0);
        WriteBytes(work_ / "out/" + kLoose.file, EncodeQkg(kLoose.width, kLoose.height, Bgra(kLoose.width, kLoose.height), 2));
        BmpSpec bmp;
        bmp.width = kCached.width;
        bmp.height = kCached.height;
        for (int y = 0; y < bmp.height; ++y)
            for (int x = 0; x < bmp.width; ++x) bmp.values.push_back(PixelFormula(x, y));
        WriteBytes(work_ / "out/" + kCached.file, EncodeBmp(bmp));

        ForceHeadless(true);
        ResetHeadlessWindows();
        ResetHeadlessInput();
        ResetErrorReporting();
        UseTestClock(true);
        SetTestClock(0);
    }
    void TearDown() override {
        SetFrameStepOverrides({});
        ResetHeadlessInput();
        UseTestClock(false);
        ForceHeadless(false);
    }

    int Play() {
        g_Seen = {};
        g_Seen.gameFolder = work_ / "out";
        EnvOverride limit("QOKARI_MAX_FRAMES", "200");  // the script ends the game long before
        FrameStepOverrides overrides;
        overrides.taskPass = PlayerPass;
        SetFrameStepOverrides(overrides);
        MainOptions o;
        o.programName = "qokari";
        o.args = {work_ / "out"};
        o.lockDir = locks_.path();
        return QokariMain(o);
    }

    std::vector<std::string> ScriptLog() const {
        std::ifstream log(work_ / "out/debuglog.txt", std::ios::binary);
        std::vector<std::string> lines;
        for (std::string line; std::getline(log, line);)
            for (const char* prefix : {"20 fps: ", "60 fps: ", "mouse "})
                if (line.rfind(prefix, 0) == 0) lines.push_back(line);
        return lines;
    }

    TempFolder work_, locks_;
};

int LogNumber(const std::string& line, const std::string& before) {
    const size_t at = line.find(before);
    return at == std::string::npos ? -1 : std::atoi(line.c_str() + at + before.size());
}

TEST_F(AuthoredGameTest, RunsItsFrameRateInputAndPictures) {
    // qkpack --settings wrote the default engine settings.
    std::ifstream settings(work_ / "out/qkcfg.dat", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(settings)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 128u);
    std::vector<int32_t> values;
    for (size_t i = 0; i < 32; ++i)
        values.push_back(static_cast<int32_t>(uint8_t(bytes[4 * i]) | uint8_t(bytes[4 * i + 1]) << 8 |
                                              uint8_t(bytes[4 * i + 2]) << 16 | uint32_t(uint8_t(bytes[4 * i + 3])) << 24));
    const auto defaults = DefaultEngineSettingsValues();
    EXPECT_EQ(values, std::vector<int32_t>(defaults.begin(), defaults.end()));

    ASSERT_EQ(Play(), 0);
    EXPECT_TRUE(GetErrorReports().empty()) << GetErrorReports().front().code << " " << GetErrorReports().front().text;

    // Ten frames take 500 ms at 20 frames a second and 10 x 1000 / 60 ms at 60 (measured once the
    // frames have caught up with the time the start took).
    const std::vector<std::string> log = ScriptLog();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].rfind("20 fps: ", 0), 0u) << log[0];
    EXPECT_GE(LogNumber(log[0], "20 fps: "), 490);
    EXPECT_LE(LogNumber(log[0], "20 fps: "), 550);
    EXPECT_GE(LogNumber(log[1], "60 fps: "), 160);
    EXPECT_LE(LogNumber(log[1], "60 fps: "), 200);

    // With mouse input off the button held down is not seen (the counter keeps its value) and the
    // cursor is hidden; back on, the button counts as one press and the cursor shows again.
    EXPECT_EQ(log[2].rfind("mouse off: held ", 0), 0u) << log[2];
    const int heldWhenSwitchedOff = LogNumber(log[2], "held ");
    const int pressesWhenSwitchedOff = LogNumber(log[2], "pressed ");
    EXPECT_LE(heldWhenSwitchedOff, 0);
    EXPECT_EQ(LogNumber(log[2], "then held "), heldWhenSwitchedOff) << log[2];
    EXPECT_EQ(LogNumber(log[2], "; then held " + std::to_string(heldWhenSwitchedOff) + ", pressed "), pressesWhenSwitchedOff)
        << log[2];
    EXPECT_EQ(log[3].rfind("mouse on: held ", 0), 0u) << log[3];
    EXPECT_GE(LogNumber(log[3], "held "), 2);
    EXPECT_EQ(LogNumber(log[3], "pressed "), pressesWhenSwitchedOff + 1);
    EXPECT_TRUE(g_Seen.cursorShownBeforeMouseOff);
    EXPECT_TRUE(g_Seen.cursorHiddenWhileMouseOff);
    EXPECT_TRUE(g_Seen.cursorShownAfterMouseOn);

    // Every picture is on the screen at its size and with its pixels: the QKG pictures by their full
    // names and by their names without extension, and the pre-loaded one from the cache.
    EXPECT_TRUE(g_Seen.preloaded);
    EXPECT_FALSE(std::filesystem::exists(work_ / "out/" + kCached.file));
    const std::vector<HeadlessWindowRecord> windows = HeadlessWindows();
    const auto main = std::find_if(windows.begin(), windows.end(),
                                   [](const HeadlessWindowRecord& r) { return r.captionUtf8 == "Authored"; });
    ASSERT_NE(main, windows.end());
    const HeadlessWindowRecord& w = *main;
    ASSERT_EQ(w.pictureWidth, 320);
    ASSERT_EQ(w.pictureHeight, 240);
    auto shown = [&](int x, int y) {
        const uint8_t* p = &w.picture[(static_cast<size_t>(y) * 320 + static_cast<size_t>(x)) * 4];
        return 0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    };
    for (const Picture& p : {kLoose, kLooseBase, kPacked, kPackedBase, kCached}) {
        SCOPED_TRACE(p.x);
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) EXPECT_EQ(shown(p.x + x, y), PixelFormula(x, y)) << x << "," << y;
        EXPECT_EQ(shown(p.x + p.width, 0), 0xFF000000u) << "nothing right of the picture";
        EXPECT_EQ(shown(p.x, p.height), 0xFF000000u) << "nothing below the picture";
    }
}

}  // namespace
