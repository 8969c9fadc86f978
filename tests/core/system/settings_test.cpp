/*
 * Tests of the engine settings: ApplyEngineSettings maps a table of 32 integers to EngineSettings,
 * LoadEngineSettings reads qkcfg.dat from g_ProgramFolder into g_EngineSettings, and
 * WriteDefaultEngineSettings writes the default file. Also covered are the save-folder setting
 * read from qksfs.dat, the writable-folder probe, the OS code of a build number and the worker
 * count found by QuerySystemInfo. The SettingsFolder fixture points g_ProgramFolder at a fresh
 * temporary folder for each test and restores the old value and deletes the folder afterwards, so
 * tests that read or write files never share state.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/errors/error_report.h"
#include "core/system/engine_state.h"
#include "core/system/settings.h"
#include "platform/dialogs/message_box.h"
#include "tools/lib/release_game_writer.h"

namespace fs = std::filesystem;

namespace {
class SettingsFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep parallel runs and different tests out of each
        // other's folders.
        dir_ = fs::temp_directory_path() / ("qk-settings-" + std::to_string(getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        saved_ = g_ProgramFolder;
        g_ProgramFolder = dir_.string();
        // Clears flags such as folderNotWritable left by an earlier test.
        g_SystemInfo = {};
    }
    void TearDown() override {
        g_ProgramFolder = saved_;
        fs::remove_all(dir_);
    }
    // Writes each integer as 4 little-endian bytes, then cuts the file to bytes if that is
    // shorter. For example, 9 integers make 36 bytes, and bytes = 34 leaves only half of index 8.
    void WriteInts(const char* name, const std::vector<int32_t>& v, size_t bytes = SIZE_MAX) {
        std::string b;
        for (int32_t x : v)
            for (int i = 0; i < 4; ++i) b += char(uint32_t(x) >> (8 * i));
        if (bytes < b.size()) b.resize(bytes);
        std::ofstream(dir_ / name, std::ios::binary) << b;
    }
    fs::path dir_;
    std::string saved_;
};
}  // namespace

// With every integer 0, most fields take the table's default rather than 0: scaling mode 1,
// presentation method 3, tiles of 512 by 256.
TEST(EngineSettingsTable, AllZeros) {
    std::vector<int32_t> zeros(32, 0);
    EngineSettings s = ApplyEngineSettings(zeros);
    EXPECT_EQ(s.maxWorkers, 1);
    EXPECT_FALSE(s.sseAllowed);
    EXPECT_FALSE(s.sse2Allowed);
    EXPECT_EQ(s.fullScreenResolution, 0);
    EXPECT_EQ(s.scalingMode, 1);
    EXPECT_EQ(s.presentMethod, 3);
    EXPECT_EQ(s.smoothing, 1);
    EXPECT_EQ(s.textureFormat, kTextureFormatA8R8G8B8);
    EXPECT_FALSE(s.disableComposition);
    EXPECT_EQ(s.textureTileWidth, 512);
    EXPECT_EQ(s.textureTileHeight, 256);
    EXPECT_FALSE(s.gpuPresentation);
}

// Each case sets one table index and reads one field. The present lambda packs presentMethod * 10
// + smoothing, so {8, 1} giving 21 means method 2 with smoothing 1, and value 9 at index 8 is out
// of range and gives the same 1 as value 2. Index 7 shows the same fallback: 3 gives scaling 0 and
// 4 falls back to 1.
TEST(EngineSettingsTable, ValuesAndOutOfRange) {
    struct Case {
        int index, value;
        int (*field)(const EngineSettings&);
        int want;
    };
    auto scaling = [](const EngineSettings& s) { return s.scalingMode; };
    auto workers = [](const EngineSettings& s) { return s.maxWorkers; };
    auto present = [](const EngineSettings& s) { return s.presentMethod * 10 + s.smoothing; };
    auto d3d = [](const EngineSettings& s) { return int(s.direct3DDrawing); };
    auto tex = [](const EngineSettings& s) { return s.textureFormat; };
    auto movie = [](const EngineSettings& s) { return s.movieOption; };
    const Case cases[] = {
        {7, 0, scaling, 1}, {7, 1, scaling, 2}, {7, 2, scaling, 3}, {7, 3, scaling, 0}, {7, 4, scaling, 1},
        {4, 0, workers, 1}, {4, 2, workers, 4}, {4, -1, workers, 4},
        {8, 1, present, 21}, {8, 2, present, 1}, {8, 3, present, 0}, {8, 9, present, 1},
        {8, 2, d3d, 0}, {8, 1, d3d, 1},
        {13, 1, tex, kTextureFormatA4R4G4B4}, {13, 2, tex, kTextureFormatA8R8G8B8},
        {0, 0, movie, 0}, {0, 7, movie, 1},
    };
    for (const Case& c : cases) {
        std::vector<int32_t> v(32, 0);
        v[4] = 1;
        v[8] = -1;  // keep the defaults apart from the index under test
        // The index under test overrides the base values just set, including indices 4 and 8.
        v[c.index] = c.value;
        EXPECT_EQ(c.field(ApplyEngineSettings(v)), c.want) << "index " << c.index << " value " << c.value;
    }
}

// A missing file makes the load return -1 and raise exactly one headless message box with an empty
// caption; the queue is cleared first so boxes from earlier tests are not counted.
TEST_F(SettingsFolder, MissingShortAndFullFiles) {
    ClearHeadlessMessageBoxRequests();
    EXPECT_EQ(LoadEngineSettings(), -1);
    auto boxes = HeadlessMessageBoxRequests();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].textSjis,
              "\x90\xdd\x92\xe8\x83""f\x81[\x83^\x83t\x83@\x83""C\x83\x8b [ qkcfg.dat ] \x82\xf0\x93\xc7\x82\xdd\x8d\x9e"
              "\x82\xdf\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81""B");
    EXPECT_EQ(boxes[0].captionSjis, "");

    // A short file leaves the unread integers 0: index 8 unread gives presentation method 3.
    WriteInts("qkcfg.dat", {1, 1, 1, 1, 1, 0, 0, 2, 3}, 34);  // index 8 cut short
    // A short file still loads and returns 0; raw keeps what was read, and index 7 = 2 turns into
    // scaling mode 3 as in the table.
    ASSERT_EQ(LoadEngineSettings(), 0);
    EXPECT_EQ(g_EngineSettings.scalingMode, 3);
    EXPECT_EQ(g_EngineSettings.presentMethod, 3);
    EXPECT_EQ(g_EngineSettings.raw[7], 2);
    EXPECT_EQ(g_EngineSettings.raw[8], 0);
}

// The file an author gets from "qkpack --settings": every switch at the default of the table (not
// the zero values, which switch off SSE, SSE2 with the pre-load queue, and multi-threaded drawing).
TEST_F(SettingsFolder, DefaultSettingsFileOfThePackToolGivesEveryDefault) {
    // The default file is 32 integers of 4 bytes, 128 bytes in all.
    ASSERT_TRUE(WriteDefaultEngineSettings(dir_.string()));
    std::ifstream in(dir_ / "qkcfg.dat", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 128u);
    std::vector<int32_t> values(32);
    // Reassembles the little-endian integers; the top byte is widened to uint32_t before the shift
    // by 24 so a set high bit does not overflow int.
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<int32_t>(uint8_t(bytes[i * 4]) | uint8_t(bytes[i * 4 + 1]) << 8 |
                                         uint8_t(bytes[i * 4 + 2]) << 16 | uint32_t(uint8_t(bytes[i * 4 + 3])) << 24);
    std::vector<int32_t> want(32, 0);
    want[0] = 1;   // movie option
    want[1] = 1;
    want[2] = 1;   // SSE
    want[3] = 1;   // SSE2, and the pre-load queue
    want[4] = 1;   // multi-threaded drawing: up to 4 workers
    want[14] = 1;  // dithering of 16-bit textures
    EXPECT_EQ(values, want);

    ASSERT_EQ(LoadEngineSettings(), 0);
    const EngineSettings& s = g_EngineSettings;
    EXPECT_EQ(s.movieOption, 1);
    EXPECT_TRUE(s.sseAllowed);
    EXPECT_TRUE(s.sse2Allowed);
    // Index 4 = 1 yields the full kMaxWorkers.
    EXPECT_EQ(s.maxWorkers, kMaxWorkers);
    EXPECT_EQ(s.fullScreenResolution, 0);
    EXPECT_EQ(s.scalingMode, 1);
    EXPECT_EQ(s.smoothing, 1);
    EXPECT_FALSE(s.titleDoubleClick);
    EXPECT_EQ(s.scriptValue, 0);
    EXPECT_EQ(s.deviceOption, 0);
    EXPECT_EQ(s.textureFormat, kTextureFormatA8R8G8B8);
    EXPECT_TRUE(s.dithering);
    EXPECT_FALSE(s.disableComposition);

    // An author's own file is kept.
    WriteInts("qkcfg.dat", std::vector<int32_t>(32, 0));
    bool kept = false;
    // An existing qkcfg.dat is not overwritten and kept reports this; loading it again gives the
    // all-zero values, so SSE2 stays off.
    ASSERT_TRUE(WriteDefaultEngineSettings(dir_.string(), &kept));
    EXPECT_TRUE(kept);
    ASSERT_EQ(LoadEngineSettings(), 0);
    EXPECT_FALSE(g_EngineSettings.sse2Allowed);
}

// Without qksfs.dat the load returns 0 and the save folder is save/ under the program folder.
TEST_F(SettingsFolder, SaveFolderSetting) {
    EXPECT_EQ(LoadSaveFolderSetting(), 0);
    EXPECT_EQ(g_SaveFolder, dir_.string() + "/save/");
    std::vector<int32_t> v(32, 0);
    // Index 21 chooses the save location; 1 selects AppData, and the folder then ends in a fixed
    // path below it.
    v[21] = 1;
    WriteInts("qksfs.dat", v);
    LoadSaveFolderSetting();
    EXPECT_EQ(g_SaveLocation, SaveLocation::AppData);
    EXPECT_NE(g_SaveFolder.find("/BRELLIX_SaveData/tarv_hd/save/"), std::string::npos);
    v[21] = 4;  // out of range: the default
    WriteInts("qksfs.dat", v);
    LoadSaveFolderSetting();
    EXPECT_EQ(g_SaveLocation, SaveLocation::ProgramFolder);
}

// The probe must delete whatever it writes, so the folder stays empty afterwards.
TEST_F(SettingsFolder, WritableProbeLeavesNothingBehind) {
    CheckFolderWritable();
    EXPECT_FALSE(g_SystemInfo.folderNotWritable);
    EXPECT_TRUE(fs::is_empty(dir_));
    if (geteuid() != 0) {  // root writes anywhere
        // Read and execute only makes the folder unwritable for the owner; full permission is
        // restored so TearDown can remove it.
        fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
        CheckFolderWritable();
        EXPECT_TRUE(g_SystemInfo.folderNotWritable);
        fs::permissions(dir_, fs::perms::owner_all);
    }
}

// Build numbers map to fixed codes; builds outside the table, such as 7601, 19045 and -1, give
// 255, and 0x10000 + 2600 expects the same 50 as 2600.
TEST(SystemMeasures, OsCodes) {
    const std::pair<int, int> cases[] = {{950, 1}, {1381, 13}, {2600, 50}, {7600, 80}, {7601, 255}, {9600, 91},
                                         {19045, 255}, {0x10000 + 2600, 50}, {-1, 255}};
    for (auto [build, code] : cases) EXPECT_EQ(OsCodeFromBuild(build), code) << build;
}

TEST(SystemMeasures, WorkerCountAndRefresh) {
    // Starts from value-initialised settings before measuring.
    g_EngineSettings = {};
    QuerySystemInfo();
    EXPECT_GE(g_SystemInfo.workerCount, 1);
    EXPECT_LE(g_SystemInfo.workerCount, kMaxWorkers);
    // The desktop refresh is either -1 or at least 60.
    EXPECT_TRUE(g_SystemInfo.desktopRefresh == -1 || g_SystemInfo.desktopRefresh >= 60);
    // A maxWorkers of 1 in the settings caps the measured worker count at 1.
    g_EngineSettings.maxWorkers = 1;
    QuerySystemInfo();
    EXPECT_EQ(g_SystemInfo.workerCount, 1);
}
