#include "tools/lib/emote_recording_runtime.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace emote_standin {
namespace {

// The one instance behind GetState; Reset replaces it wholesale.
State g_State;

// %g drops trailing zeros: 0.5 becomes 0.5 and 512.0 becomes 512.
std::string Num(double v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%g", v);
    return buffer;
}
// Handles print in decimal, so the default first player 0x200 logs as 512.
std::string Handle(QkEmoteHandle h) { return std::to_string(static_cast<unsigned long long>(h)); }
// A null text logs as (null) in quotes, the same as a literal string with that spelling.
std::string Text(const char* s) { return std::string("\"") + (s ? s : "(null)") + "\""; }

// Entry 214 with handle 512 and 0.5 gives 214(512, 0.5); an empty list gives 214().
void Log(int entry, std::initializer_list<std::string> args) {
    std::string line = std::to_string(entry) + "(";
    bool first = true;
    for (const std::string& a : args) {
        if (!first) line += ", ";
        line += a;
        first = false;
    }
    g_State.calls.push_back(line + ")");
}

bool Live(QkEmoteHandle h) {
    return std::find(g_State.livePlayers.begin(), g_State.livePlayers.end(), h) != g_State.livePlayers.end();
}

QkEmoteHandle CreateDriver(const QkEmoteDriverSetup* setup) {
    // Logs whether a device was passed and the two reserved fields, or -1 for each when setup
    // itself is null.
    Log(2, {setup && setup->device ? "device" : "null", Num(setup ? double(setup->reserved1) : -1),
            Num(setup ? double(setup->reserved2) : -1)});
    g_State.device = setup ? setup->device : nullptr;
    // Answers the configured handle whatever the setup held; a config driver of 0 stands for no
    // driver.
    return g_State.config.driver;
}
int32_t DeleteDriver(QkEmoteHandle d) {
    Log(102, {Handle(d)});
    return 0;
}
int32_t PrepareDriver(QkEmoteHandle d, int32_t zero) {
    Log(110, {Handle(d), Num(zero)});
    return 0;
}
int32_t CreatePlayer(QkEmoteHandle d, const void* data, uint32_t size, QkEmoteHandle* player) {
    Log(119, {Handle(d), Num(size)});
    const auto* bytes = static_cast<const uint8_t*>(data);
    // The bytes are copied before the out-pointer check, so lastFile records the data even for
    // calls that then fail.
    g_State.lastFile.assign(bytes, bytes + size);
    if (!player) return -1;
    *player = 0;
    if (g_State.config.failPlayers) return -1;
    *player = g_State.nextPlayer++;
    g_State.livePlayers.push_back(*player);
    return 0;
}
int32_t ReleasePlayer(QkEmoteHandle p) {
    Log(202, {Handle(p)});
    // Removes every copy of the handle; an unknown handle changes nothing.
    std::erase(g_State.livePlayers, p);
    return 0;
}
int32_t PlayerLoaded(QkEmoteHandle p) {
    Log(205, {Handle(p)});
    return 0;
}
int32_t SetParam1(QkEmoteHandle p, float v) {
    Log(214, {Handle(p), Num(v)});
    return 0;
}
int32_t SetParam3(QkEmoteHandle p, float v) {
    Log(216, {Handle(p), Num(v)});
    return 0;
}
int32_t SetParam2(QkEmoteHandle p, float v) {
    Log(218, {Handle(p), Num(v)});
    return 0;
}
int32_t SetCoord(QkEmoteHandle p, float x, float y, float a, float b) {
    Log(220, {Handle(p), Num(x), Num(y), Num(a), Num(b)});
    return 0;
}
int32_t SetScale(QkEmoteHandle p, float s, float a, float b) {
    Log(222, {Handle(p), Num(s), Num(a), Num(b)});
    return 0;
}
int32_t SetRotation(QkEmoteHandle p, float r, float a, float b) {
    Log(224, {Handle(p), Num(r), Num(a), Num(b)});
    return 0;
}
int32_t SetVariable(QkEmoteHandle p, const char* name, float value, float time, float zero) {
    Log(233, {Handle(p), Text(name), Num(value), Num(time), Num(zero)});
    return 0;
}
int32_t StartMotion(QkEmoteHandle p, float a, float b, float c, float d, float e) {
    Log(235, {Handle(p), Num(a), Num(b), Num(c), Num(d), Num(e)});
    return 0;
}
int32_t StopMotion(QkEmoteHandle p) {
    Log(236, {Handle(p)});
    return 0;
}
int32_t PlayTimeline(QkEmoteHandle p, const char* name, int32_t flags) {
    Log(245, {Handle(p), Text(name), Num(flags)});
    return 0;
}
int32_t TimelinePlaying(QkEmoteHandle p, const char* name) {
    Log(246, {Handle(p), Text(name)});
    return g_State.config.timelinePlaying;
}
int32_t StopTimeline(QkEmoteHandle p, const char* name) {
    Log(247, {Handle(p), Text(name)});
    return 0;
}
int32_t Skip(QkEmoteHandle p) {
    Log(253, {Handle(p)});
    return 0;
}
int32_t Progress(QkEmoteHandle p, float time) {
    Log(254, {Handle(p), Num(time)});
    return 0;
}
int32_t Animating(QkEmoteHandle p) {
    Log(255, {Handle(p)});
    // A per-player answer in animatingOf overrides the shared animating value.
    const auto it = g_State.config.animatingOf.find(p);
    return it != g_State.config.animatingOf.end() ? it->second : g_State.config.animating;
}
int32_t Draw(QkEmoteHandle p) {
    Log(256, {Handle(p)});
    const QkEmoteDevice* d = g_State.device;
    // Drawing needs a bound device and a player that is still live; otherwise it returns -1 and
    // captures nothing.
    if (!d || !Live(p)) return -1;
    // The three transforms are stored before the target is fetched, so they are recorded even when
    // getting the target fails.
    d->getTransform(d->context, QK_EMOTE_WORLD, g_State.lastWorld);
    d->getTransform(d->context, QK_EMOTE_VIEW, g_State.lastView);
    d->getTransform(d->context, QK_EMOTE_PROJECTION, g_State.lastProjection);
    QkEmoteTarget t{};
    if (d->getRenderTarget(d->context, &t) != 0) return -1;
    g_State.lastTargetWidth = t.width;
    g_State.lastTargetHeight = t.height;
    // Fills width pixels of each row and steps by stride, so any padding past width in a row keeps
    // its old contents.
    for (int32_t y = 0; y < t.height; ++y)
        std::fill(t.pixels + size_t(y) * size_t(t.stride), t.pixels + size_t(y) * size_t(t.stride) + size_t(t.width),
                  g_State.config.drawColour);
    return 0;
}

// Positional initialiser: the first field carries the table's size and each function lands in the
// slot at the same position in QkEmoteEntries, so reordering these names rewires the entries.
const QkEmoteEntries kEntries = {
    sizeof(QkEmoteEntries), CreateDriver, DeleteDriver, PrepareDriver, CreatePlayer, ReleasePlayer, PlayerLoaded,
    SetParam1, SetParam3, SetParam2, SetCoord, SetScale, SetRotation, SetVariable, StartMotion, StopMotion,
    PlayTimeline, TimelinePlaying, StopTimeline, Skip, Progress, Animating, Draw,
};

}  // namespace

State& GetState() { return g_State; }

void Reset(const Config& config) {
    // A fresh State drops the log, the players, the device and the captured draw values together.
    g_State = State{};
    g_State.config = config;
    // State's default nextPlayer follows the default config, so it must be reseeded from the
    // config given.
    g_State.nextPlayer = config.firstPlayer;
}

const QkEmoteEntries* RecordingEmoteEntries() { return &kEntries; }

std::vector<std::string> CallsOf(int entry) {
    // The parenthesis in the prefix keeps entries apart: 2( matches calls of entry 2 but not
    // 202(...).
    const std::string prefix = std::to_string(entry) + "(";
    std::vector<std::string> out;
    for (const std::string& c : g_State.calls)
        if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
}

}  // namespace emote_standin
