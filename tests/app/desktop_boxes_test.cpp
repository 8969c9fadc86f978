// The real program on a real X display with a window manager (skipped without a display): a box that
// a service thread raises while the window thread waits for that thread is shown and answered, and
// the game goes on as a player expects. The boxes are found and answered with xdotool, as a player's
// keys would answer them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/platform/temp_folder.h"
#include "tests/support/desktop_program.h"
#include "tests/support/unprivileged_child.h"

namespace {

using namespace std::chrono_literals;
using desktop::DesktopProgram;
using desktop::Game;
using desktop::MakeGame;

constexpr char kMainCaption[] = "Boxes";
// サウンド初期化エラー
constexpr char kSoundCaption[] = "\xe3\x82\xb5\xe3\x82\xa6\xe3\x83\xb3\xe3\x83\x89\xe5\x88\x9d\xe6\x9c\x9f\xe5\x8c\x96"
                                 "\xe3\x82\xa8\xe3\x83\xa9\xe3\x83\xbc";

// A game that loads the picture cg/pic.png in play when picture is set, then notes "going on" in
// its debug log and waits.
std::string GameSource(bool picture) {
    std::string s = std::string(".config width=320 height=240 caption=\"") + kMainCaption +
                    "\"\n.var str line = \"\"\n.script main.txt\n*SYSTEM_START\n  wait frames=2\n";
    if (picture) s += "  lay name=\"bg\", file=\"cg/pic.png\", x=0, y=0, priority=1\n";
    s += "  line = \"going on\"\n  system code=52, s1=line\n*idle\n  wait frames=10\n  goto idle\n";
    return s;
}

// Bytes that do not compress, so a damage at a small offset lands inside the entry.
std::string NoiseBytes(size_t n) {
    std::mt19937 random(7);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(random());
    return s;
}

class DesktopBoxes : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
        unsetenv("QOKARI_HEADLESS");
        ASSERT_TRUE(desktop::HaveXdotool()) << "xdotool is needed to answer the boxes";
    }
};

TEST_F(DesktopBoxes, NoSoundDeviceShowsTheNoticeOnceThenTheGameRunsSilent) {
    Game game;
    ASSERT_NO_FATAL_FAILURE(MakeGame(game, GameSource(false), {}));
    DesktopProgram program(game.folder, {"SDL_AUDIODRIVER=qokari-no-such-device"});
    ASSERT_TRUE(program.Started());

    const std::optional<unsigned long> box = program.WaitForWindow(kSoundCaption, 60s);
    ASSERT_TRUE(box.has_value()) << "no sound notice; stderr:\n" << program.Errors();
    EXPECT_FALSE(program.WaitForWindow(kMainCaption, 0s)) << "the window maps once the notice is answered";
    desktop::PressKey(*box, "Return");

    EXPECT_TRUE(program.WaitForWindow(kMainCaption, 60s)) << program.Errors();
    EXPECT_TRUE(program.WaitForLog("going on", 60s)) << program.Errors();
    EXPECT_FALSE(program.WaitForWindow(kSoundCaption, 0s)) << "the notice shows once";
    EXPECT_EQ(program.Terminate(60s), 0) << program.Errors();
}

TEST_F(DesktopBoxes, AnUnreadableLoosePictureShowsTheReadersBoxThenTheLoadFails) {
    if (!unprivileged::ChildUser()) GTEST_SKIP() << "root and no ordinary user to run the game as";
    Game game;
    ASSERT_NO_FATAL_FAILURE(MakeGame(game, GameSource(true), {}));
    game.work.WriteFile("out/cg/pic.png", NoiseBytes(256));
    // Readable by the player's user except the picture itself.
    unprivileged::HandOver(game.work.path());
    ASSERT_EQ(chmod((game.work / "out/cg/pic.png").c_str(), 0), 0);
    DesktopProgram program(game.folder, {"SDL_AUDIODRIVER=dummy"}, /*asOrdinaryUser=*/true);
    ASSERT_TRUE(program.Started());

    const std::optional<unsigned long> box = program.WaitForBox(kMainCaption, 60s);
    ASSERT_TRUE(box.has_value()) << "no box for the unreadable picture; stderr:\n" << program.Errors();
    desktop::PressKey(*box, "Return");
    // A picture that cannot load ends the game in order, as any failed picture load does.
    const std::optional<int> status = program.WaitForEnd(60s);
    ASSERT_TRUE(status.has_value()) << "still running after the failed load; stderr:\n" << program.Errors();
    EXPECT_EQ(*status, 0);
    EXPECT_FALSE(program.LogHas("going on"));
}

TEST_F(DesktopBoxes, ADamagedPackEntryShowsTheFatalErrorDialogAndTheProgramEnds) {
    Game game;
    game.work.WriteFile("game/cg/pic.png", NoiseBytes(4096));
    ASSERT_NO_FATAL_FAILURE(MakeGame(game, GameSource(true), {"--zlib", "--no-repair", "--damage", "cg\\pic.png@100"}));
    DesktopProgram program(game.folder, {"SDL_AUDIODRIVER=dummy"});
    ASSERT_TRUE(program.Started());

    const std::optional<unsigned long> box = program.WaitForBox(kMainCaption, 60s);
    ASSERT_TRUE(box.has_value()) << "no error dialog; stderr:\n" << program.Errors();
    EXPECT_NE(program.Errors().find("104100"), std::string::npos) << program.Errors();
    desktop::PressKey(*box, "Return");
    const std::optional<int> status = program.WaitForEnd(60s);
    ASSERT_TRUE(status.has_value()) << "still running after the fatal error; stderr:\n" << program.Errors();
    EXPECT_EQ(*status, 1);
    EXPECT_FALSE(program.LogHas("going on"));
}

// A game that notes "tick N" in its debug log every ten frames: frames stop while a box is open.
constexpr char kTickingSource[] =
    ".config width=320 height=240 caption=\"Boxes\"\n.var int n = 0\n.var str line = \"\"\n.script main.txt\n"
    "*SYSTEM_START\n  wait frames=10\n  n += 1\n  line = \"tick \" + str(n)\n  system code=52, s1=line\n"
    "  goto SYSTEM_START\n";

size_t Ticks(const DesktopProgram& program) {
    size_t n = 0;
    for (const std::string& line : program.LogLines())
        if (line.rfind("tick ", 0) == 0) ++n;
    return n;
}

TEST_F(DesktopBoxes, TheQuitQuestionIsTheMainWindowsModalDialogAndFurtherCloseRequestsFoldIntoIt) {
    Game game;
    ASSERT_NO_FATAL_FAILURE(MakeGame(game, kTickingSource, {}));
    DesktopProgram program(game.folder, {"SDL_AUDIODRIVER=dummy"});
    ASSERT_TRUE(program.Started());
    const std::optional<unsigned long> main = program.WaitForWindow(kMainCaption, 60s);
    ASSERT_TRUE(main.has_value()) << program.Errors();
    ASSERT_TRUE(program.WaitForLog("tick 1", 60s)) << program.Errors();

    // The player's close button opens the question.
    ASSERT_TRUE(desktop::SendCloseRequest(*main));
    const std::optional<unsigned long> box = program.WaitForWindowOtherThan(*main, 60s);
    ASSERT_TRUE(box.has_value()) << program.Errors();
    char owner[32];
    std::snprintf(owner, sizeof owner, "# 0x%lx", *main);
    EXPECT_NE(desktop::Property(*box, "WM_TRANSIENT_FOR").find(owner), std::string::npos)
        << desktop::Property(*box, "WM_TRANSIENT_FOR");
    EXPECT_NE(desktop::Property(*box, "_NET_WM_WINDOW_TYPE").find("_NET_WM_WINDOW_TYPE_DIALOG"), std::string::npos);
    EXPECT_NE(desktop::Property(*box, "_NET_WM_STATE").find("_NET_WM_STATE_MODAL"), std::string::npos);

    // A click on the game leaves the keys with the question; more close requests ask nothing more.
    desktop::ClickOn(*main);
    ASSERT_TRUE(desktop::SendCloseRequest(*main));
    ASSERT_TRUE(desktop::SendCloseRequest(*main));
    const size_t ticks = Ticks(program);
    desktop::PressKeyOnFocus("n");
    // Frames run again only while no question is open: two more ticks mean none was asked again.
    EXPECT_TRUE(program.WaitForLog("tick " + std::to_string(ticks + 2), 60s))
        << "the game stands still after No; windows: " << program.Windows().size();
    EXPECT_EQ(program.Windows().size(), 1u);
    EXPECT_EQ(program.Terminate(60s), 0) << program.Errors();
}

}  // namespace
