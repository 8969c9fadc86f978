// The qokari program: qokari [GAMEDIR] [switches]
#include <cstdio>
#include <filesystem>
#include <string>

#include "core/engine_state.h"
#include "core/settings.h"
#include "platform/files/host_path.h"

int main(int argc, char** argv) {
    // The first argument is the game folder when it names one; otherwise it is a switch.
    std::error_code ec;
    bool hasFolder = argc > 1 && std::filesystem::is_directory(argv[1], ec);
    std::string folder = AbsoluteProgramFolder(hasFolder ? argv[1] : "");
    if (folder.empty()) {
        std::fprintf(stderr, "qokari: the game folder cannot be opened\n");
        return 1;
    }
    g_ProgramFolder = folder;
    if (LoadEngineSettings() != 0) return 1;
    LoadSaveFolderSetting();
    QuerySystemInfo();
    std::printf("qokari: settings of %s read (%d workers); the script machine is not built yet.\n", folder.c_str(),
                g_SystemInfo.workerCount);
    return 0;
}
