// A fresh game folder for file tests: it becomes the program folder, and the file state (packs,
// appended archive, reports, message boxes, quit flag) starts empty and is emptied again afterwards.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "core/errors/error_report.h"
#include "core/files/appended_archive.h"
#include "core/files/pack_archive.h"
#include "core/system/engine_state.h"
#include "platform/backend.h"
#include "platform/dialogs/message_box.h"

inline void ResetFileState() {
    ClearPackIndex();
    ResetAppendedArchive();
    ResetErrorReporting();
    ClearHeadlessMessageBoxRequests();
    ClearHeadlessMessageBoxAnswers();
    g_QuitFlag.store(0);
}

class GameFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ForceHeadless(true);
        std::string pattern = (std::filesystem::temp_directory_path() / "qk-files-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        saved_ = g_ProgramFolder;
        g_ProgramFolder = dir_;
        ResetFileState();
    }
    void TearDown() override {
        ResetFileState();
        g_ProgramFolder = saved_;
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
        ForceHeadless(false);
    }

    std::string Host(const std::string& rel) const { return dir_ + "/" + rel; }
    void Write(const std::string& rel, std::span<const uint8_t> bytes) const {
        std::filesystem::path p = Host(rel);
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
    }
    void Write(const std::string& rel, const std::string& text) const {
        Write(rel, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    }

    // Codes of the reports raised so far, in order.
    static std::vector<ErrorCode> ReportCodes() {
        std::vector<ErrorCode> codes;
        for (const ErrorReport& r : GetErrorReports()) codes.push_back(r.code);
        return codes;
    }
    // Texts of the engine's own message boxes (ShowMessage: empty caption), leaving out error dialogs.
    static std::vector<std::string> BoxTexts() {
        std::vector<std::string> texts;
        for (const MessageBoxRequest& r : HeadlessMessageBoxRequests())
            if (r.captionSjis.empty()) texts.push_back(r.textSjis);
        return texts;
    }

    std::string dir_;
    std::string saved_;
};

inline std::vector<uint8_t> PatternBytes(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        v[i] = static_cast<uint8_t>(x >> 16);
    }
    return v;
}

inline std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }
