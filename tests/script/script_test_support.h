// Shared by the script tests: a fresh engine state per test, a temporary game folder, and little-
// endian byte building for hand-written fixtures.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/object_tree.h"
#include "core/errors/error_report.h"
#include "core/files/file_loader.h"
#include "core/system/engine_state.h"
#include "script/command_slots.h"
#include "script/loaded_script.h"
#include "script/script_data.h"
#include "tools/lib/qkasm.h"

namespace script_test {

// Appends little-endian values and raw bytes; the fixtures are written field by field from the
// file tables.
class Bytes {
public:
    Bytes& u8(uint8_t v) { return put(v, 1); }
    Bytes& u16(uint16_t v) { return put(v, 2); }
    Bytes& u32(uint32_t v) { return put(v, 4); }
    Bytes& u64(uint64_t v) { return put(v, 8); }
    Bytes& str(std::string_view s) {
        data.insert(data.end(), s.begin(), s.end());
        return *this;
    }
    Bytes& cstr(std::string_view s) { return str(s).u8(0); }
    Bytes& raw(std::initializer_list<uint8_t> b) {
        data.insert(data.end(), b.begin(), b.end());
        return *this;
    }
    Bytes& zeros(size_t n) {
        data.insert(data.end(), n, 0);
        return *this;
    }
    std::vector<uint8_t> data;

private:
    Bytes& put(uint64_t v, int n) {
        for (int i = 0; i < n; ++i) data.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
};

inline void ResetScriptState() {
    FreeScriptData();
    ResetFileSources();
    ClearRegisteredCommandHandlers();
    SetCommandArgumentAccess({});
    SetExprTextEvaluator(nullptr);
    SetInstructionGate(nullptr);
    ClearErrorTexts();
    ResetErrorReporting();
    g_QuitFlag.store(0);
}

inline ErrorCode LastErrorCode() {
    const std::vector<ErrorReport> reports = GetErrorReports();
    return reports.empty() ? 0 : reports.back().code;
}

inline bool LastErrorFatal() {
    const std::vector<ErrorReport> reports = GetErrorReports();
    return !reports.empty() && reports.back().fatal;
}

// A temporary program folder that g_ProgramFolder points at while it lives.
class TempGame {
public:
    TempGame() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qkscriptXXXXXX").string();
        root_ = mkdtemp(pattern.data());
        g_ProgramFolder = root_.string();
    }
    ~TempGame() {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
        g_ProgramFolder.clear();
    }
    TempGame(const TempGame&) = delete;
    TempGame& operator=(const TempGame&) = delete;

    const std::filesystem::path& root() const { return root_; }

    // Assembles the text and writes its files; fails the test on an assembler error.
    void Assemble(std::string_view text) {
        qkasm::AssembledGame game;
        std::string error;
        ASSERT_TRUE(qkasm::AssembleText(text, game, &error)) << error;
        ASSERT_TRUE(qkasm::WriteGameFolder(game, root_, &error)) << error;
    }

    void WriteFile(std::string_view qkbinName, const std::vector<uint8_t>& bytes) {
        std::filesystem::create_directories(root_ / "qkbin");
        std::FILE* f = std::fopen((root_ / "qkbin" / std::string(qkbinName)).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }

private:
    std::filesystem::path root_;
};

class ScriptStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetScriptState();
        ASSERT_EQ(CreateObjectTrees(), 0);
    }
    void TearDown() override {
        ResetScriptState();
        DestroyObjectTrees();
    }
};

}  // namespace script_test
