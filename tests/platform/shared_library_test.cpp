// Libraries loaded at run time: only by host path, symbols by name, nothing when the file is not a
// library. The library used is the recording E-mote stand-in the build makes.
#include "platform/library/shared_library.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/temp_folder.h"

namespace {

const std::string kStandIn = std::string(QOKARI_TEST_BINARY_DIR) + "/tools/emote_stand_in.so";

TEST(SharedLibrary, OpensByPathAndFindsExportedSymbols) {
    std::unique_ptr<SharedLibrary> lib = SharedLibrary::Open(kStandIn);
    ASSERT_NE(lib, nullptr) << kStandIn;
    EXPECT_NE(lib->Symbol("QkEmoteGetEntries"), nullptr);
    EXPECT_EQ(lib->Symbol("RecordingEmoteEntries"), nullptr) << "only what the library exports";
    EXPECT_EQ(lib->Symbol(nullptr), nullptr);
    EXPECT_TRUE(SharedLibrary::CanOpen(kStandIn));
}

TEST(SharedLibrary, RefusesNamesMissingFilesAndNonLibraries) {
    TempFolder folder;
    folder.WriteFile("ZEDiriz.dll", "not a library");
    EXPECT_EQ(SharedLibrary::Open(folder / "ZEDiriz.dll"), nullptr);
    EXPECT_EQ(SharedLibrary::Open(folder / "missing.dll"), nullptr);
    // A bare name would go through the system's search path: refused.
    EXPECT_EQ(SharedLibrary::Open("libc.so.6"), nullptr);
    EXPECT_EQ(SharedLibrary::Open(""), nullptr);
    EXPECT_FALSE(SharedLibrary::CanOpen(folder / "missing.dll"));
}

}  // namespace
