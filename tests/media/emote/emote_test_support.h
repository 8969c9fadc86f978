// E-mote tests: the recording stand-in runtime bound in process, and layers of W0 with characters.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/base/object_tree.h"
#include "layers/cg_layer.h"
#include "media/emote/emote_characters.h"
#include "platform/dialogs/message_box.h"
#include "render/gpu/gpu_renderer.h"
#include "tools/lib/emote_recording_runtime.h"

namespace emote_test {

inline const std::vector<uint8_t> kPsb = {'P', 'S', 'B', 0, 1, 2, 3};

// Binds the recording runtime (after configuring it) as LoadEmoteDlls would bind the library.
inline void BindRecordingRuntime(const emote_standin::Config& config = {}) {
    emote_standin::Reset(config);
    UseEmoteRuntimeEntries(emote_standin::RecordingEmoteEntries());
    ASSERT_EQ(LoadEmoteDlls(), 0);
    ASSERT_EQ(g_EmoteAvailable, 1);
    InstallEmoteRenderer();
}

inline void UnbindRuntime() {
    UnloadEmoteDlls();
    UseEmoteRuntimeEntries(nullptr);
    SetEmoteRendererHooks({});
}

// A 2 x 2 picture layer "W0/<name>"; with a character made from kPsb when player is set.
inline CgLayer* AddLayer(const std::string& name, bool player = true, int64_t priority = 10) {
    ObjectNode* node = CreateChildNode(g_LayerTree.root, "W0/" + name, false, priority);
    CgLayer* layer = CreateCgLayer(node);
    ReplaceCgPixels(layer, AllocPictureBlock(2, 2), 2, 2);
    if (player) {
        EXPECT_EQ(AttachEmotePlayer(layer, kPsb), 0);
    }
    return layer;
}

inline std::string H(QkEmoteHandle h) { return std::to_string(static_cast<unsigned long long>(h)); }

inline std::vector<std::string> BoxTexts() {
    std::vector<std::string> out;
    for (const auto& r : HeadlessMessageBoxRequests()) out.push_back(r.textSjis);
    return out;
}

inline int SlotsHolding(const CgLayer* layer) {
    int n = 0;
    for (const CgLayer* l : g_EmoteLayers) n += l == layer;
    return n;
}

}  // namespace emote_test
