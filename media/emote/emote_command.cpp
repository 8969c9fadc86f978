// Command 12: a script drives the character of an E-mote layer.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "layers/layer_tree.h"
#include "media/emote/emote_characters.h"
#include "script/argument_fetch.h"
#include "script/command_slots.h"
#include "script/variable_access.h"

namespace {

enum EmoteArg : int {
    kArgName = 0,
    kArgNumber = 1,
    kArgParam1 = 2,
    kArgParam2 = 3,
    kArgParam3 = 4,
    kArgMotion = 5,
    kArgMotionFirst = 6,
    kArgMotionLast = 10,
    kArgStop = 11,
    kArgTimeline = 12,
    kArgPlayMode = 13,
    kArgTime = 14,
    kArgNames = 15,
    kArgValues = 16,
    kArgCount = 17,
};
constexpr int64_t kParamScale = 10000;
constexpr int kMaxPairs = kEmotePairTableSize - 1;  // the table ends with an empty entry

float Param(int64_t v) { return float(double(v) / double(kParamScale)); }

// The element count of a variable of the given type; nullopt when the reference names no variable
// of that type.
std::optional<uint64_t> ElementsOf(const ArgPosition* arg, int type) {
    VarShape shape;
    if (!arg || !VarShapeOf(arg->variable, shape) || shape.type != type) return std::nullopt;
    return shape.elementCount;
}

// Ids 15 to 17 and 14: name/value pairs of a string and a real array, sent in order.
void SendPairs(const CommandArgSlots& a, QkEmoteHandle player) {
    const ArgPosition* names = a.Find(kArgNames);
    const ArgPosition* values = a.Find(kArgValues);
    const auto nameCount = ElementsOf(names, kVarString);
    const auto valueCount = ElementsOf(values, kVarReal);
    if (!nameCount || !valueCount) return;
    const int64_t wanted = a.Value(kArgCount);
    if (wanted <= 0) return;
    const uint64_t count =
        std::min<uint64_t>({uint64_t(wanted), *nameCount, *valueCount, uint64_t(kMaxPairs)});
    const float time = float(a.Value(kArgTime)) * kEmoteMsToFrames;
    // The texts are copied before the first call: a variable read may move them.
    std::vector<std::pair<std::string, float>> pairs;
    pairs.reserve(count);
    for (uint64_t i = 0; i < count; ++i)
        pairs.emplace_back(std::string(VarGetString(names->variable, int64_t(i))),
                           float(VarGetReal(values->variable, int64_t(i))));
    const QkEmoteEntries& api = *g_EmoteApi.entries;
    for (const auto& [name, value] : pairs) api.setVariable(player, name.c_str(), value, time, 0);
}

}  // namespace

int CmdEmoteControl() {
    if (FetchCommandArgs(kSlotEmoteControl) != 0) return -1;
    const CommandArgSlots& a = g_CommandArgs;
    std::optional<int64_t> number;
    if (a.Present(kArgNumber)) number = a.Value(kArgNumber);
    std::string path;
    const uint8_t kind = ResolveCgPath(path, CgNameWithNumber(a.Text(kArgName), number));
    if (kind & kCgPathError) return -1;
    const CgLayer* layer = NodeLayer(FindCgNode(path, (kind & kCgPathGroup) && !number));
    // Without the runtime or a character on the layer there is nothing to drive.
    const QkEmoteHandle player = EmotePlayerOf(layer);
    if (!layer || player == 0 || !g_EmoteAvailable || !g_EmoteApi.entries) return 0;
    const QkEmoteEntries& api = *g_EmoteApi.entries;

    if (a.Present(kArgTimeline) && a.Present(kArgPlayMode)) {
        const std::string name = ConvertSjisToUtf8(a.Text(kArgTimeline));
        if (a.Value(kArgPlayMode) == 1) api.playTimeline(player, name.c_str(), 1);
        else api.stopTimeline(player, name.c_str());
    }
    if (a.Present(kArgStop) && a.Value(kArgStop) == 1) api.skip(player);
    if (a.Present(kArgParam1)) api.setParam1(player, Param(a.Value(kArgParam1)));
    if (a.Present(kArgParam2)) api.setParam2(player, Param(a.Value(kArgParam2)));
    if (a.Present(kArgParam3)) api.setParam3(player, Param(a.Value(kArgParam3)));
    if (a.Present(kArgMotion)) {
        if (a.Value(kArgMotion) == 0) {
            api.stopMotion(player);
        } else {
            float v[kArgMotionLast - kArgMotionFirst + 1];
            for (int id = kArgMotionFirst; id <= kArgMotionLast; ++id)
                v[id - kArgMotionFirst] = float(a.Value(id, id == kArgMotionFirst ? 0 : 1));
            api.startMotion(player, v[0], v[1], v[2], v[3], v[4]);
        }
    }
    if (a.Present(kArgNames) && a.Present(kArgValues)) SendPairs(a, player);
    return 0;
}

void RegisterEmoteCommands() { RegisterCommandHandler(kSlotEmoteControl, CmdEmoteControl); }
