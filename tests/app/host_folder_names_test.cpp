// Games run as a player runs them, from the folders players have: a game folder or a home whose name
// holds characters Shift-JIS has (ダウンロード) or lacks (andré, 한글 폴더), and save folders that a
// script and the engine both make. The built program runs headless on a game made with the built
// qkasm and "qkpack --settings"; what the script saw goes into its debug log.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "media/wav_builder.h"
#include "platform/temp_folder.h"
#include "tests/support/command_output.h"
#include "tools/lib/picture_encoders.h"

namespace fs = std::filesystem;

namespace {

// Writes through each of the script's folders, saves, loads, asks for the save through dir_save, and
// asks which program opens the game's tool.sh (itself, an executable) and the size of the file the
// answer names.
constexpr char kSource[] = R"(.config width=160 height=120 caption="Folders"
.var int r = 0
.var int e = 0
.var int x = 7
.var str p = ""
.var str t = ""
.script main.txt
*SYSTEM_START
  p = dir_program + "note.txt"
  t = "program"
  system code=15, result=r, s1=p, s2=t
  t = "program note " + str(r)
  system code=52, s1=t
  p = dir_save
  file folder=p, mkdir=1
  p = dir_save + "mine.txt"
  t = "save"
  system code=15, result=r, s1=p, s2=t
  t = "save note " + str(r)
  system code=52, s1=t
  p = dir_appdata + "\\appdata.txt"
  t = "appdata"
  system code=15, result=r, s1=p, s2=t
  t = "appdata note " + str(r)
  system code=52, s1=t
  p = dir_documents + "\\documents.txt"
  t = "documents"
  system code=15, result=r, s1=p, s2=t
  t = "documents note " + str(r)
  system code=52, s1=t
  save file="game", dno=1, var=x
  x = 0
  load file="game", dno=1, var=x
  p = dir_save + "game.sd"
  fileinfo path=p, size=1, result=e
  t = "loaded " + str(x) + ", seen " + str(e > 0)
  system code=52, s1=t
  p = dir_program + "tool.sh"
  fileinfo path=p, program=1, result=t
  fileinfo path=t, size=1, result=e
  t = "program size " + str(e)
  system code=52, s1=t
  cmd end
)";

std::string Tool(const std::string& name) { return std::string(QOKARI_TEST_BINARY_DIR) + "/tools/" + name; }

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

// Assembles and packs the game into folder (made here); saveLocation >= 0 writes qksfs.dat.
void MakeGame(const TempFolder& work, const std::string& folder, int saveLocation, const std::string& source = kSource) {
    work.WriteFile("src/game.qks", source);
    int status = -1;
    std::string out = CommandOutput(Tool("qkasm") + " -o " + Quoted(work / "tables") + " " + Quoted(work / "src/game.qks"), status);
    ASSERT_EQ(status, 0) << out;
    fs::create_directories(folder);
    out = CommandOutput(Tool("qkpack") + " --settings " + Quoted(folder + "/data.qkp") + " " + Quoted(work / "tables"), status);
    ASSERT_EQ(status, 0) << out;
    if (saveLocation >= 0) {
        int32_t values[32] = {};
        values[21] = saveLocation;
        std::ofstream(folder + "/qksfs.dat", std::ios::binary).write(reinterpret_cast<const char*>(values), sizeof values);
    }
}

// Runs the game headless with home as HOME and no XDG folders set; the program's exit status.
int RunGame(const std::string& folder, const std::string& home, const std::string& locks, std::string& output,
            int maxFrames = 300) {
    int status = -1;
    output = CommandOutput("env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u XDG_DOCUMENTS_DIR HOME=" + Quoted(home) +
                       " QOKARI_HEADLESS=1 QOKARI_MAX_FRAMES=" + std::to_string(maxFrames) + " XDG_RUNTIME_DIR=" +
                       Quoted(locks) + " " +
                       Quoted(std::string(QOKARI_TEST_BINARY_DIR) + "/qokari") + " " + Quoted(folder),
                   status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

bool LogHas(const std::string& folder, const std::string& line) {
    for (const std::string& l : Lines(ReadText(folder + "/debuglog.txt")))
        if (l.find(line) != std::string::npos) return true;
    return false;
}

// Every folder below root whose name equals name without regard to ASCII case.
std::vector<fs::path> FoldersNamed(const fs::path& root, const std::string& name) {
    std::vector<fs::path> found;
    auto lower = [](std::string s) {
        for (char& c : s)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return s;
    };
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_directory() && lower(e.path().filename().string()) == lower(name)) found.push_back(e.path());
    return found;
}

}  // namespace

// A game copied into a folder whose name holds any characters starts, writes into its own folder
// through dir_program, saves and loads, finds its save through dir_save, and the program that opens
// a file of its folder is named so that the name leads back to it.
TEST(HostFolderNames, GameRunsFromAFolderOfAnyName) {
    constexpr char kTool[] = "#!/bin/sh\nexit 0\n";
    for (const char* name : {"ダウンロード", "ソフト表", "andré", "한글 폴더"}) {  // 表 ends in the byte of "\"
        SCOPED_TRACE(name);
        TempFolder work, home, locks;
        const std::string folder = work / (std::string(name) + "/game");
        MakeGame(work, folder, -1);
        std::ofstream(folder + "/tool.sh") << kTool;
        fs::permissions(folder + "/tool.sh", fs::perms::owner_exec, fs::perm_options::add);
        std::string output;
        ASSERT_EQ(RunGame(folder, home.path(), locks.path(), output), 0) << output;
        EXPECT_EQ(ReadText(folder + "/note.txt"), "program\r\n");
        EXPECT_TRUE(LogHas(folder, "program note 0")) << ReadText(folder + "/debuglog.txt");
        EXPECT_EQ(ReadText(folder + "/save/mine.txt"), "save\r\n");
        EXPECT_TRUE(fs::exists(folder + "/save/game.sd"));
        EXPECT_TRUE(LogHas(folder, "loaded 7, seen 1")) << ReadText(folder + "/debuglog.txt");
        EXPECT_TRUE(LogHas(folder, "program size " + std::to_string(sizeof kTool - 1))) << ReadText(folder + "/debuglog.txt");
        // Nothing was made beside the game under another spelling of its folder.
        EXPECT_EQ(work.Entries(name).size(), 1u);
    }
}

// The player's own folders under a fresh home, named in ASCII or not: the script's dir_save (made by
// the script first, in its lower case) and the engine's saves are one folder, and every write lands
// in the real home.
TEST(HostFolderNames, SaveFolderInThePlayersFoldersIsOneFolderWhateverTheHomesName) {
    struct Case {
        const char* home;
        int location;  // 1 application data, 2 documents
    };
    for (const Case c : {Case{"player", 1}, Case{"player", 2}, Case{"andré", 1}, Case{"andré", 2}}) {
        SCOPED_TRACE(std::string(c.home) + ", save location " + std::to_string(c.location));
        TempFolder work, homes, locks;
        const std::string home = homes / c.home;
        fs::create_directories(home + "/.local/share");
        fs::create_directories(home + "/Documents");
        const std::string folder = work / "game";
        MakeGame(work, folder, c.location);
        std::string output;
        ASSERT_EQ(RunGame(folder, home, locks.path(), output), 0) << output;
        const std::string log = ReadText(folder + "/debuglog.txt");
        for (const char* note : {"save note 0", "appdata note 0", "documents note 0", "loaded 7, seen 1"})
            EXPECT_TRUE(LogHas(folder, note)) << note << "\n" << log;
        EXPECT_EQ(ReadText(home + "/.local/share/appdata.txt"), "appdata\r\n");
        EXPECT_EQ(ReadText(home + "/Documents/documents.txt"), "documents\r\n");

        const fs::path holder = c.location == 1 ? fs::path(home + "/.local/share") : fs::path(home + "/Documents");
        const std::vector<fs::path> saves = FoldersNamed(holder, "save");
        ASSERT_EQ(saves.size(), 1u) << "the script's save folder and the engine's are two";
        EXPECT_EQ(ReadText((saves[0] / "mine.txt").string()), "save\r\n");
        EXPECT_TRUE(fs::exists(saves[0] / "game.sd"));
        EXPECT_EQ(FoldersNamed(holder, "brellix_savedata").size(), 1u);
        EXPECT_EQ(homes.Entries().size(), 1u) << "a folder was made beside the home";
    }
}

// A name made in one case and reached in another is one file or folder: the engine's save goes into
// the save folder the game shipped as "Save", and a script's write through "MYDIR" lands in the
// folder it made as "MyDir".
TEST(HostFolderNames, AFolderThatExistsInAnotherCaseIsUsed) {
    TempFolder work, home, locks;
    const std::string folder = work / "game";
    MakeGame(work, folder, 0);
    fs::create_directories(folder + "/Save");
    work.WriteFile("game/Save/keep.txt", "kept");
    std::string output;
    ASSERT_EQ(RunGame(folder, home.path(), locks.path(), output), 0) << output;
    EXPECT_TRUE(LogHas(folder, "loaded 7, seen 1")) << ReadText(folder + "/debuglog.txt");
    EXPECT_EQ(FoldersNamed(folder, "save").size(), 1u);
    EXPECT_TRUE(fs::exists(folder + "/Save/game.sd"));
    EXPECT_EQ(ReadText(folder + "/Save/mine.txt"), "save\r\n");
}

// A game folder whose path leaves no room in a game path is refused at the start, saying why; one
// just short of that starts.
TEST(HostFolderNames, GameFolderTooLongForTheEngineIsRefusedWithItsReason) {
    TempFolder work, home, locks;
    auto nested = [&](size_t length) {
        std::string folder = work.path();
        while (folder.size() + 101 < length) folder += "/" + std::string(99, 'd');
        folder += "/" + std::string(length - folder.size() - 1, 'g');
        return folder;
    };
    // The engine names the game's program "<folder>\qokari": 7 bytes more than the folder.
    const std::string fits = nested(1023 - 7), tooLong = nested(1023 - 6);
    ASSERT_EQ(fits.size(), 1016u);
    MakeGame(work, fits, -1);
    MakeGame(work, tooLong, -1);
    std::string output;
    EXPECT_EQ(RunGame(fits, home.path(), locks.path(), output), 0) << output;
    EXPECT_EQ(RunGame(tooLong, home.path(), locks.path(), output), 1);
    EXPECT_NE(output.find("is too long"), std::string::npos) << output;
    EXPECT_EQ(output.find("is not a game folder"), std::string::npos) << output;
}

namespace {
// A picture of width x 2 and a short sound, so that a test can tell which of two trees a name reached.
void WriteMedia(const std::string& root, int width) {
    PngSpec png;
    png.width = width;
    png.height = 2;
    png.colourType = 2;
    png.samples.assign(static_cast<size_t>(width) * 2 * 3, 0x80);
    const std::vector<uint8_t> picture = EncodePng(png);
    const std::vector<uint8_t> sound = wavtest::Wav(wavtest::Fmt{}, std::vector<uint8_t>(2000, 0));
    fs::create_directories(root + "/cg");
    fs::create_directories(root + "/se");
    for (const char* name : {"/cg/bg.png", "/cg/pre.png"})
        std::ofstream(root + name, std::ios::binary).write(reinterpret_cast<const char*>(picture.data()), std::streamsize(picture.size()));
    std::ofstream(root + "/se/ding.wav", std::ios::binary).write(reinterpret_cast<const char*>(sound.data()), std::streamsize(sound.size()));
    std::ofstream(root + "/note.txt") << "note";
}

// What the script does with a name built on base: whether the file, the picture (named without
// extension) and the sound exist, the width of a layer shown from it, with and without a pre-load,
// and whether a sound channel found it. Each answer goes into the log after tag.
std::string ProbeThrough(const std::string& base, const std::string& tag) {
    std::string s;
    auto log = [&](const std::string& what) {
        s += "  t = \"" + tag + " " + what + " \" + str(e)\n  system code=52, s1=t\n";
    };
    s += "  p = " + base + " + \"note.txt\"\n  fileinfo path=p, exists=1, result=e\n";
    log("file");
    s += "  p = " + base + " + \"cg\\\\bg\"\n  fileinfo picture=p, exists=1, result=e\n";
    log("picture");
    s += "  p = " + base + " + \"se\\\\ding\"\n  fileinfo sound=p, exists=1, result=e\n";
    log("sound");
    s += "  p = " + base + " + \"cg\\\\bg\"\n  lay name=\"" + tag + "lay\", file=p, priority=1\n"
         "  layinfo name=\"" + tag + "lay\", width=1, result=e\n";
    log("lay");
    s += "  p = " + base + " + \"cg\\\\pre.png\"\n  file path=p, preload=1\n  wait frames=10\n"
         "  lay name=\"" + tag + "pre\", file=p, priority=1\n  layinfo name=\"" + tag + "pre\", width=1, result=e\n";
    log("preload");
    s += "  p = " + base + " + \"se\\\\ding\"\n  sound path=\"" + tag + "snd\", file=p, play=1\n"
         "  soundinfo path=\"" + tag + "snd\", located=1, result=e\n";
    log("located");
    return s;
}
}  // namespace

// A name built on dir_program or dir_appdata is a full path of the host, and reaches its file in
// every command that looks files up the engine's way (pictures and sounds named without extension
// included), while "\cg\bg" stays a name in the game folder. The game's picture is 3 wide, the one
// in application data 5.
TEST(HostFolderNames, FullPathsReachTheirFilesInEveryCommand) {
    struct Case {
        const char* base;  // a script expression
        const char* tag;
        int width;
    };
    const Case cases[] = {
        {"dir_program", "program", 3},
        {"dir_appdata + \"\\\\\"", "appdata", 5},
        {"\"\\\\\"", "relative", 3},
    };
    std::string source = ".config width=160 height=120 caption=\"Paths\"\n.var int e = 0\n.var str p = \"\"\n"
                         ".var str t = \"\"\n.script main.txt\n*SYSTEM_START\n";
    for (const Case& c : cases) source += ProbeThrough(c.base, c.tag);
    source += "  cmd end\n";
    TempFolder work, home, locks;
    const std::string folder = work / "game";
    MakeGame(work, folder, -1, source);
    WriteMedia(folder, 3);
    WriteMedia(home / ".local/share", 5);
    std::string output;
    ASSERT_EQ(RunGame(folder, home.path(), locks.path(), output), 0) << output;
    const std::string log = ReadText(folder + "/debuglog.txt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        const std::string tag = c.tag, width = std::to_string(c.width);
        for (const std::string& line : {tag + " file 1", tag + " picture 1", tag + " sound 1", tag + " lay " + width,
                                        tag + " preload " + width, tag + " located 1"})
            EXPECT_TRUE(LogHas(folder, line)) << line << "\n" << log;
    }
}

// A game in a folder whose name ends in a character whose second byte is the byte of "\" (表 95 5C,
// 十 8F 5C, 能 94 5C) reaches its files through dir_program like any other: its picture shows on the
// screen, its sound and pre-load are found, and a file it writes there lands inside its own folder,
// not beside it under the folder's name.
TEST(HostFolderNames, AFolderNameEndingInTheByteOfABackslashStillHoldsTheGame) {
    std::string source = ".config width=160 height=120 caption=\"Table\"\n.var int e = 0\n.var int r = 0\n"
                         ".var str p = \"\"\n.var str t = \"\"\n.script main.txt\n*SYSTEM_START\n";
    source += ProbeThrough("dir_program", "program");
    source += "  wait frames=2\n  file path=\"shot\", layer=\":W0/\", format=1\n"
              "  p = dir_program + \"written.txt\"\n  t = \"inside\"\n  system code=15, result=r, s1=p, s2=t\n"
              "  cmd end\n";
    for (const char* name : {"ソフト表", "十", "機能"}) {
        SCOPED_TRACE(name);
        TempFolder work, home, locks;
        const std::string folder = work / name;
        MakeGame(work, folder, -1, source);
        WriteMedia(folder, 3);
        std::string output;
        ASSERT_EQ(RunGame(folder, home.path(), locks.path(), output), 0) << output;
        const std::string log = ReadText(folder + "/debuglog.txt");
        for (const char* line : {"program file 1", "program picture 1", "program sound 1", "program lay 3",
                                 "program preload 3", "program located 1"})
            EXPECT_TRUE(LogHas(folder, line)) << line << "\n" << log;
        // The screen: the 3 x 2 grey picture at the top left, black beside it (24-bit rows, bottom-up).
        const std::string shot = ReadText(folder + "/shot.bmp");
        ASSERT_EQ(shot.size(), 54u + 160u * 3u * 120u);
        const size_t topRow = 54 + 119 * 160 * 3;
        EXPECT_EQ(shot.substr(topRow, 9), std::string(9, '\x80')) << "the picture is not on the screen";
        EXPECT_EQ(shot.substr(topRow + 9, 3), std::string(3, '\0'));
        EXPECT_EQ(ReadText(folder + "/written.txt"), "inside\r\n");
        EXPECT_FALSE(fs::exists(work / (std::string(name) + "written.txt"))) << "written beside the game folder";
    }
}

// A title screen that offers "Continue" when dir_save holds the save: the game's folder keeps its
// own case in dir_program (beside a twin in another case), and with the save location in the
// documents of a home that has none yet, the save folder the script makes is the one the engine
// uses, and still the one once the desktop has made "Documents".
constexpr char kTitleSource[] = R"(.config width=160 height=120 caption="Title"
.var int e = 0
.var int r = 0
.var int x = 7
.var str p = ""
.var str t = ""
.script main.txt
*SYSTEM_START
  p = dir_program + "note.txt"
  t = "here"
  system code=15, result=r, s1=p, s2=t
  p = dir_save + "game.sd"
  fileinfo path=p, exists=1, result=e
  if e == 1
    x = 0
    load file="game", dno=1, var=x
    t = "continue " + str(x)
  else
    p = dir_save
    file folder=p, mkdir=1
    save file="game", dno=1, var=x
    t = "new game"
  end
  system code=52, s1=t
  cmd end
)";

TEST(HostFolderNames, TheGamesAndThePlayersFoldersKeepTheirCase) {
    {
        SCOPED_TRACE("a game in \"Game\" beside an empty \"game\"");
        TempFolder work, home, locks;
        const std::string folder = work / "w/Game";
        MakeGame(work, folder, 0, kTitleSource);
        fs::create_directories(work / "w/game");
        std::string output;
        ASSERT_EQ(RunGame(folder, home.path(), locks.path(), output), 0) << output;
        EXPECT_EQ(ReadText(folder + "/note.txt"), "here\r\n");
        EXPECT_TRUE(work.Entries("w/game").empty());
        EXPECT_TRUE(LogHas(folder, "new game")) << ReadText(folder + "/debuglog.txt");
        ASSERT_EQ(RunGame(folder, home.path(), locks.path(), output), 0) << output;
        EXPECT_TRUE(LogHas(folder, "continue 7")) << ReadText(folder + "/debuglog.txt");
    }
    {
        SCOPED_TRACE("saves in the documents of a home without \"Documents\"");
        TempFolder work, home, locks;
        const std::string folder = work / "game";
        MakeGame(work, folder, 2, kTitleSource);
        std::string output;
        ASSERT_EQ(RunGame(folder, home.path(), locks.path(), output), 0) << output;
        EXPECT_TRUE(LogHas(folder, "new game")) << ReadText(folder + "/debuglog.txt");
        fs::create_directories(home / "Documents");  // the desktop's folders appear at the next login
        fs::remove(folder + "/debuglog.txt");
        ASSERT_EQ(RunGame(folder, home.path(), locks.path(), output), 0) << output;
        EXPECT_TRUE(LogHas(folder, "continue 7")) << ReadText(folder + "/debuglog.txt");
        EXPECT_EQ(home.Entries(), std::vector<std::string>{"Documents"});
    }
}

// "\" is a legal character of a host name: a game in a folder named "a\b" writes, lists, saves and
// finds its save through its own folder, and a file named "f\g.txt" is listed under a name that
// reaches it. Nothing is made at "a/b".
TEST(HostFolderNames, ABackslashInAHostNameIsPartOfTheName) {
    constexpr char kSource[] = R"(.config width=160 height=120 caption="Backslash"
.var int r = 0
.var int e = 0
.var int i = 0
.var int x = 7
.var str p = ""
.var str t = ""
.var str ext = "txt"
.script main.txt
*SYSTEM_START
  p = dir_program + "note.txt"
  t = "note"
  system code=15, result=r, s1=p, s2=t
  t = "note " + str(r)
  system code=52, s1=t
  p = dir_program
  system code=21, s1=p, s2=ext
  i = 0
  loop sys_dropcount
    p = dir_program + sys_drop[i]
    fileinfo path=p, size=1, result=e
    t = "listed " + str(e)
    system code=52, s1=t
    i += 1
  next
  p = dir_save
  file folder=p, mkdir=1
  save file="game", dno=1, var=x
  p = dir_save + "game.sd"
  fileinfo path=p, exists=1, result=e
  t = "save seen " + str(e)
  system code=52, s1=t
  lay name="shot", file="cg\\bg", priority=1
  p = dir_program + "shot"
  file path=p, layer="shot", png=1
  cmd end
)";
    TempFolder work, home, locks;
    const std::string folder = work / "a\\b";
    MakeGame(work, folder, -1, kSource);
    WriteMedia(folder, 3);
    fs::remove(folder + "/note.txt");
    std::ofstream(folder + "/f\\g.txt") << "sixsix";
    std::string output;
    ASSERT_EQ(RunGame(folder, home.path(), locks.path(), output), 0) << output;
    const std::string log = ReadText(folder + "/debuglog.txt");
    EXPECT_EQ(ReadText(folder + "/note.txt"), "note\r\n");
    for (const char* line : {"note 0", "listed 6", "save seen 1"}) EXPECT_TRUE(LogHas(folder, line)) << line << "\n" << log;
    EXPECT_FALSE(LogHas(folder, "listed 0")) << log;
    EXPECT_TRUE(fs::exists(folder + "/save/game.sd"));
    EXPECT_TRUE(fs::exists(folder + "/shot.png"));
    EXPECT_FALSE(fs::exists(work / "a")) << "a second tree was made";
}

// Two characters of the user-defined area in a script are those characters, not a host character
// they might spell: a loose file so named is found, and a name whose two characters would spell "/"
// is written inside the game folder.
TEST(HostFolderNames, UserDefinedCharactersStayWhatTheyAre) {
    constexpr char kSource[] = R"(.config width=160 height=120 caption="Private"
.var int r = 0
.var int e = 0
.var str p = ""
.var str t = ""
.script main.txt
*SYSTEM_START
  p = "\xF0\x9F\xF0\x9F.txt"
  fileinfo path=p, size=1, result=e
  t = "size " + str(e)
  system code=52, s1=t
  p = "\xF0\x80\xF0\xAFqokari-private-name.txt"
  t = "inside"
  system code=15, result=r, s1=p, s2=t
  t = "written " + str(r)
  system code=52, s1=t
  cmd end
)";
    TempFolder work, home, locks;
    const std::string folder = work / "game";
    MakeGame(work, folder, -1, kSource);
    std::ofstream(folder + "/\xee\x81\x9e\xee\x81\x9e.txt") << "seven!!";  // U+E05E U+E05E, CP932 F0 9F F0 9F
    std::string output;
    ASSERT_EQ(RunGame(folder, home.path(), locks.path(), output), 0) << output;
    fs::remove("/qokari-private-name.txt");  // where the name went when its characters spelt "/"
    const std::string log = ReadText(folder + "/debuglog.txt");
    EXPECT_TRUE(LogHas(folder, "size 7")) << log;
    EXPECT_TRUE(LogHas(folder, "written 0")) << log;
    bool inside = false;
    for (const std::string& name : work.Entries("game"))
        inside = inside || (name.size() > 24 && name.ends_with("qokari-private-name.txt"));
    EXPECT_TRUE(inside);
}

namespace {
// A file of two records, made by the first run: DNO 1 (x) and DNO 2 (y, a record kept beside the
// saves, as a settings or flags record is).
constexpr char kTwoRecordsSource[] = R"(.config width=160 height=120 caption="Records"
.var int x = 11
.var int y = 22
.script main.txt
*SYSTEM_START
  save dno=1, var=x
  save dno=2, var=y, file="game"
  cmd end
)";

// The code-21 listing of dir_save into the log, one line a name.
constexpr char kListSaves[] = R"(  p = dir_save
  system code=21, s1=p, s2=ext
  i = 0
  loop sys_dropcount
    t = "listed " + sys_drop[i]
    system code=52, s1=t
    i += 1
  next
)";

// A title screen that looks for the save through dir_save, waits for go.txt beside the game (the
// test changes the folders meanwhile), saves DNO 1 again and reads DNO 2 back.
const std::string kResaveSource = std::string(R"(.config width=160 height=120 caption="Resave"
.var int e = 0
.var int i = 0
.var int r = 0
.var int x = 33
.var int y = 0
.var str p = ""
.var str t = ""
.var str ext = "sd"
.script main.txt
*SYSTEM_START
  p = dir_save + "game.sd"
  fileinfo path=p, exists=1, result=e
  p = dir_program + "ready.txt"
  t = "ready"
  system code=15, result=r, s1=p, s2=t
*WAITGO
  p = dir_program + "go.txt"
  fileinfo path=p, exists=1, result=e
  if e == 0
    wait frames=1
    goto WAITGO
  end
  save file="game", dno=1, var=x
  load file="game", dno=2, var=y
  t = "dno2 " + str(y)
  system code=52, s1=t
)") + kListSaves + "  cmd end\n";

// The next start: both records load, and the listing still shows the save.
const std::string kContinueSource = std::string(R"(.config width=160 height=120 caption="Continue"
.var int i = 0
.var int x = 0
.var int y = 0
.var str p = ""
.var str t = ""
.var str ext = "sd"
.script main.txt
*SYSTEM_START
  load file="game", dno=1, var=x
  load file="game", dno=2, var=y
  t = "both " + str(x) + " " + str(y)
  system code=52, s1=t
)") + kListSaves + "  cmd end\n";

size_t LogCount(const std::string& folder, const std::string& line) {
    size_t n = 0;
    for (const std::string& l : Lines(ReadText(folder + "/debuglog.txt"))) n += l == line;
    return n;
}

std::vector<fs::path> FilesNamed(const fs::path& root, const std::string& name) {
    std::vector<fs::path> found;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file() && e.path().filename() == name) found.push_back(e.path());
    return found;
}
}  // namespace

// The case twins of the save folder are one folder: a save of a file that a twin holds updates it
// there (its other records kept), a listing of dir_save shows it once, and one copy of it exists,
// whether the twin came with the game, the desktop made "Documents" beside the player's "documents",
// or the folder was renamed while the game ran.
TEST(HostFolderNames, ASaveUpdatesItsFileInWhicheverTwinOfTheSaveFolderHoldsIt) {
    struct Folders {
        std::string game, home;
    };
    struct Case {
        const char* name;
        int location;                           // 0 the game folder, 2 documents
        void (*beforeFirstRun)(const Folders&);  // may be null
        void (*change)(const Folders&);
        bool whileRunning;                      // the change comes while the second run waits
    };
    const Case cases[] = {
        {"the game's \"Save\" and an empty \"save\"", 0,
         [](const Folders& f) { fs::create_directories(f.game + "/Save"); },
         [](const Folders& f) { fs::create_directories(f.game + "/save"); }, false},
        {"saves in \"documents\", then the desktop makes \"Documents\"", 2, nullptr,
         [](const Folders& f) {
             fs::rename(f.home + "/Documents", f.home + "/documents");  // as the build before made them
             fs::create_directories(f.home + "/Documents");
         },
         false},
        {"\"save\" renamed \"Save\" while the game runs", 0, nullptr,
         [](const Folders& f) { fs::rename(f.game + "/save", f.game + "/Save"); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder work, home, locks;
        const Folders f{work / "game", home.path()};
        MakeGame(work, f.game, c.location, kTwoRecordsSource);
        if (c.beforeFirstRun) c.beforeFirstRun(f);
        std::string output;
        ASSERT_EQ(RunGame(f.game, f.home, locks.path(), output), 0) << output;
        const fs::path root = c.location == 0 ? fs::path(f.game) : fs::path(f.home);
        ASSERT_EQ(FilesNamed(root, "game.sd").size(), 1u);

        MakeGame(work, f.game, c.location, kResaveSource);
        if (!c.whileRunning) {
            c.change(f);
            work.WriteFile("game/go.txt", "go");
            EXPECT_EQ(RunGame(f.game, f.home, locks.path(), output), 0) << output;
        } else {
            int status = -1;
            std::thread game([&] { status = RunGame(f.game, f.home, locks.path(), output, 6000); });
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!fs::exists(f.game + "/ready.txt") && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            c.change(f);
            work.WriteFile("game/go.txt", "go");
            game.join();
            EXPECT_EQ(status, 0) << output;
        }
        const std::string resaved = ReadText(f.game + "/debuglog.txt");
        EXPECT_EQ(LogCount(f.game, "dno2 22"), 1u) << resaved << output;
        EXPECT_EQ(LogCount(f.game, "listed game.sd"), 1u) << resaved;

        MakeGame(work, f.game, c.location, kContinueSource);
        EXPECT_EQ(RunGame(f.game, f.home, locks.path(), output), 0) << output;
        const std::string continued = ReadText(f.game + "/debuglog.txt");
        EXPECT_EQ(LogCount(f.game, "both 33 22"), 1u) << continued << output;
        EXPECT_EQ(LogCount(f.game, "listed game.sd"), 1u) << continued;
        EXPECT_EQ(FilesNamed(root, "game.sd").size(), 1u) << "a second copy was made in another case";
    }
}
