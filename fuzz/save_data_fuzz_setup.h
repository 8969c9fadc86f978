// What the save data fuzz targets load into: a few variables of each type and a picture layer,
// made once per process.
#pragma once
#include <array>
#include <cstdint>

#include "core/base/object_tree.h"
#include "layers/cg_layer.h"
#include "layers/layer_tree.h"
#include "script/save/save_commands.h"
#include "script/script_data.h"
#include "script/script_variable.h"
#include "script/variable_access.h"

namespace save_fuzz {

constexpr uint32_t kInt = 1000, kInts = 1001, kReal = 1002, kText = 1003, kTexts = 1004;

inline void SetUpOnce() {
    static bool done = false;
    if (done) return;
    done = true;
    CreateObjectTrees();
    CreateRootLayers(16, 16);
    ResetVariableTable(1010);
    DeclareIntVariable(kInt, 0, {}, 0);
    DeclareIntVariable(kInts, 2, {2, 3}, 0);
    DeclareRealVariable(kReal, 0, {}, 0);
    DeclareStringVariable(kText, 0, {}, "");
    DeclareStringVariable(kTexts, 1, {4}, "");
    for (uint32_t v = kInt; v <= kTexts; ++v) FindVariable(v)->scope = 1;
}

// Loads record dno of the image into each kind of target in turn.
inline void LoadEveryWay(std::span<const uint8_t> image, uint32_t dno, bool fromSlot) {
    static const RestoreTarget kTargets[] = {
        {kInt, false, 0}, {kInts, true, 0}, {kInts, false, 4}, {kReal, false, 0}, {kText, false, 0}, {kTexts, true, 0},
    };
    for (const RestoreTarget& t : kTargets) {
        LoadTarget target;
        target.variable = t;
        LoadFromSaveImage(image, dno, fromSlot, "f.sd", "save\\f.sd", target);
    }
    // A picture replaces the layer; find it afresh.
    if (!FindCgNode("W0/l", false)) CreateCgLayer(CreateChildNode(g_LayerTree.root, "W0/l", false, 1));
    LoadTarget layer;
    layer.layer = FindCgNode("W0/l", false);
    layer.layerPath = "W0/l";
    if (layer.layer) LoadFromSaveImage(image, dno, fromSlot, "f.sd", "save\\f.sd", layer);
}

}  // namespace save_fuzz
