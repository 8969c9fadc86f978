// Reads arbitrary bytes as a JPEG frame sequence and shows its first frames in a layer, as the
// frame-sequence command does.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/base/object_tree.h"
#include "fuzz/fuzz_support.h"
#include "layers/cg_layer.h"
#include "layers/layer_tree.h"
#include "layers/pictures/jpeg_frame_sequence.h"
#include "platform/backend.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzRun run;
    static ObjectNode* node = [] {
        ForceHeadless(true);
        CreateObjectTrees();
        CreateRootLayers(16, 16);
        ObjectNode* n = CreateChildNode(g_LayerTree.root, "W0/f", false, 1);
        CreateCgLayer(n);
        return n;
    }();
    auto anime = std::make_unique<JpegAnime>();
    if (ParseJpegAnime(std::vector<uint8_t>(data, data + size), *anime)) {
        const int frames = anime->frameCount < 4 ? anime->frameCount : 4;
        NodeLayer(node)->frameSequence = std::move(anime);
        for (int i = 0; i < frames; ++i) ShowJpegAnimeFrame(node, i);
        FreeCgAuxBuffer(NodeLayer(node));
    }
    return 0;
}
