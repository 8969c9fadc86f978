// Binding the E-mote runtime: the library files in the program folder, or a table installed in
// process by tests.
#include <optional>
#include <string>

#include "core/system/engine_state.h"
#include "media/emote/emote_characters.h"
#include "platform/files/host_path.h"
#include "platform/library/shared_library.h"
#include "platform/text/cp932.h"

EmoteApi g_EmoteApi;
uint8_t g_EmoteAvailable = 0;
QkEmoteHandle g_EmoteDriver = 0;
std::array<CgLayer*, kEmoteSlotCount> g_EmoteLayers{};
std::array<float, kEmoteSlotCount> g_EmoteStepMs{};

namespace {

constexpr char kDriverLibrary[] = "emotedriver.dll";
constexpr char kRuntimeLibrary[] = "ZEDiriz.dll";

const QkEmoteEntries* g_InProcessEntries = nullptr;

std::optional<std::string> LibraryBesideProgram(const char* name) {
    if (g_ProgramFolder.empty()) return std::nullopt;
    return ResolveExistingPath(g_ProgramFolder, name);
}

// The runtime from the program folder; false when a file is missing or does not speak this version.
bool BindRuntimeFiles() {
    const auto driver = LibraryBesideProgram(kDriverLibrary);
    if (!driver || !SharedLibrary::CanOpen(*driver)) return false;
    const auto runtime = LibraryBesideProgram(kRuntimeLibrary);
    if (!runtime) return false;
    std::unique_ptr<SharedLibrary> module = SharedLibrary::Open(*runtime);
    if (!module) return false;
    const auto getEntries = reinterpret_cast<QkEmoteGetEntriesFn>(module->Symbol(QK_EMOTE_ENTRIES_SYMBOL));
    if (!getEntries) return false;
    const QkEmoteEntries* entries = getEntries(QK_EMOTE_INTERFACE_VERSION);
    if (!EmoteEntriesComplete(entries)) return false;
    g_EmoteApi.module = std::move(module);
    g_EmoteApi.entries = entries;
    return true;
}

}  // namespace

bool EmoteEntriesComplete(const QkEmoteEntries* e) {
    if (!e || e->size < sizeof(QkEmoteEntries)) return false;
    return e->createDriver && e->deleteDriver && e->prepareDriver && e->createPlayer && e->releasePlayer &&
           e->playerLoaded && e->setParam1 && e->setParam3 && e->setParam2 && e->setCoord && e->setScale &&
           e->setRotation && e->setVariable && e->startMotion && e->stopMotion && e->playTimeline &&
           e->timelinePlaying && e->stopTimeline && e->skip && e->progress && e->animating && e->draw;
}

void UseEmoteRuntimeEntries(const QkEmoteEntries* entries) { g_InProcessEntries = entries; }

int LoadEmoteDlls() {
    if (g_EmoteAvailable) return 0;
    if (g_InProcessEntries) {
        if (!EmoteEntriesComplete(g_InProcessEntries)) return 0;
        g_EmoteApi.entries = g_InProcessEntries;
    } else if (!BindRuntimeFiles()) {
        return 0;
    }
    g_EmoteLayers.fill(nullptr);
    g_EmoteStepMs.fill(0.0f);
    g_EmoteDriver = 0;
    g_EmoteAvailable = 1;
    return 0;
}

void UnloadEmoteDlls() {
    if (!g_EmoteAvailable) return;
    ReleaseEmotePlayers();
    g_EmoteAvailable = 0;
    g_EmoteApi.entries = nullptr;
    g_EmoteApi.module.reset();
}

std::string ConvertSjisToUtf8(std::string_view text) { return SjisToUtf8Lossy(text); }
