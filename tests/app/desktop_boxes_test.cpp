// The real program on a real X display with a window manager (skipped without a display): a box that
// a service thread raises while the window thread waits for that thread is shown and answered, and
// the game goes on as a player expects. The boxes are found and answered with xdotool, as a player's
// keys would answer them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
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

struct Game {
    TempFolder work;
    std::string folder;  // the game folder the program is given
};

// Assembles the source and packs it (with the folder's cg pictures) with the given qkpack options.
void MakeGame(Game& game, const std::string& source, const std::vector<std::string>& packOptions) {
    game.work.WriteFile("game.qks", source);
    ASSERT_EQ(desktop::RunTool({"qkasm", "-o", "game", "game.qks"}, game.work.path()), 0);
    std::vector<std::string> pack = {"qkpack"};
    pack.insert(pack.end(), packOptions.begin(), packOptions.end());
    pack.insert(pack.end(), {"--settings", "out/data.qkp", "game"});
    ASSERT_EQ(desktop::RunTool(pack, game.work.path()), 0);
    game.folder = game.work / "out";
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

}  // namespace
