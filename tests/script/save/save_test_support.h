// Shared by the save data tests: a script game with a layer tree, the save folder in its temporary
// program folder, and readers of the save files the commands write.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/base/byte_reader.h"
#include "core/base/object_tree.h"
#include "core/errors/error_report.h"
#include "core/system/settings.h"
#include "layers/cg_layer.h"
#include "layers/layer_command.h"
#include "layers/layer_tree.h"
#include "platform/dialogs/message_box.h"
#include "render/dirty_rect.h"
#include "script/argument_fetch.h"
#include "script/command_slots.h"
#include "script/save/save_data.h"
#include "script/script_data.h"
#include "script/script_variable.h"
#include "script/task_scheduler.h"
#include "tests/script/script_test_support.h"

namespace save_test {

constexpr int kSlotWait = 104;
constexpr uint32_t kFirstVar = 1000;  // the number of the first ".var" of a fixture

inline int WaitFrames() {
    if (FetchCommandArgs(kSlotWait) != 0) return -1;
    g_CurrentTask->frameWait = static_cast<uint32_t>(g_CommandArgs.Value(0, 1));
    return -1;
}

inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline uint32_t Le32(const std::vector<uint8_t>& b, size_t at) { return LoadLe32(b.data() + at); }

// A picture layer "W0/name" of width x height whose pixel i is pixel(i).
inline ObjectNode* MakePictureLayer(const std::string& name, int32_t width, int32_t height, uint32_t (*pixel)(size_t),
                                    int64_t priority = 5) {
    ObjectNode* node = CreateChildNode(g_LayerTree.root, "W0/" + name, false, priority);
    CgLayer* layer = CreateCgLayer(node);
    PixelBlock block = AllocPictureBlock(width, height);
    auto* px = reinterpret_cast<uint32_t*>(block.get());
    for (size_t i = 0; i < size_t(width) * size_t(height); ++i) px[i] = pixel(i);
    ReplaceCgPixels(layer, std::move(block), width, height);
    return node;
}

class SaveTest : public script_test::ScriptStateTest {
protected:
    void SetUp() override {
        ScriptStateTest::SetUp();
        ClearHeadlessMessageBoxRequests();
        InitInterpreter();
        ASSERT_EQ(AttachTaskTreePayloads(), 0);
        ASSERT_EQ(CreateRootLayers(64, 48), 0);
        RegisterLayerCommands();
        RegisterCommandHandler(kSlotWait, WaitFrames);
        g_SaveFolder = (game.root() / "save").string() + "/";
        FreeDataBlocks(-1);
        ClearMemorySlots();
    }
    void TearDown() override {
        FreeDataBlocks(-1);
        ClearMemorySlots();
        g_SaveFolder.clear();
        InitInterpreter();
        ScriptStateTest::TearDown();
        EXPECT_EQ(LiveCgLayerCount(), 0);
        ClearHeadlessMessageBoxRequests();
    }

    // Assembles the body as SYSTEM_START (directives first), loads it and runs the first pass. Lines
    // "wait" split the passes; a trailing wait keeps the task from running off its end.
    void Start(const std::string& body, const std::string& directives = "") {
        game.Assemble(directives + ".script main.txt\n*SYSTEM_START\n" + body + "\n  wait frames=1\n  wait frames=1\n");
        ASSERT_EQ(LoadScriptData(), 0) << script_test::LastErrorCode();
        ASSERT_EQ(StartSystemTask(), 0);
        RunTaskPasses();
    }
    static void NextPass() { RunTaskPasses(); }

    std::filesystem::path SavePath(const std::string& name) const { return game.root() / "save" / name; }
    std::vector<uint8_t> SaveFile(const std::string& name) const { return ReadBytes(SavePath(name)); }

    static int64_t Int(uint32_t var, int64_t element = 0) { return GetIntVarElement(var, element); }
    static std::string Str(uint32_t var, int64_t element = 0) {
        const std::string* s = GetStringVarElement(var, element);
        return s ? *s : std::string("<none>");
    }
    static std::vector<ErrorCode> Codes() {
        std::vector<ErrorCode> codes;
        for (const ErrorReport& r : GetErrorReports()) codes.push_back(r.code);
        return codes;
    }
    static std::vector<std::string> Boxes() {
        std::vector<std::string> texts;
        for (const MessageBoxRequest& r : HeadlessMessageBoxRequests()) texts.push_back(r.textSjis);
        return texts;
    }

    script_test::TempGame game;
};

}  // namespace save_test
