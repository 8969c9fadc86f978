// The binding table of VudoduZed: the library is built into the program, so loading it fills the
// table with its own entries (unless a test made loading fail).
#include <atomic>

#include "platform/movie/vudoduzed.h"

namespace {
std::atomic<bool> g_LoadFails{false};
}  // namespace

bool LoadVudoduZed(VudoduZedApi& api) {
    api = VudoduZedApi{};
    if (g_LoadFails.load()) return false;
    api.m_create = vudoduzed_m_create;
    api.m_free = vudoduzed_m_free;
    api.m_init = vudoduzed_m_init;
    api.m_load = vudoduzed_m_load;
    api.m_exists = vudoduzed_m_exists;
    api.m_decodeframe = vudoduzed_m_decodeframe;
    api.m_setvrevers = vudoduzed_m_setvrevers;
    api.m_setdecodemode = vudoduzed_m_setdecodemode;
    api.m_nowframe = vudoduzed_m_nowframe;
    api.m_totalframe = vudoduzed_m_totalframe;
    api.m_totaltime = vudoduzed_m_totaltime;
    api.m_info = vudoduzed_m_info;
    api.m_comment = vudoduzed_m_comment;
    api.w_create = vudoduzed_w_create;
    api.w_free = vudoduzed_w_free;
    api.w_init = vudoduzed_w_init;
    api.w_load = vudoduzed_w_load;
    api.w_exists = vudoduzed_w_exists;
    api.w_decodesample = vudoduzed_w_decodesample;
    api.w_nowsample = vudoduzed_w_nowsample;
    api.w_totalsample = vudoduzed_w_totalsample;
    api.w_totaltime = vudoduzed_w_totaltime;
    api.w_info = vudoduzed_w_info;
    api.w_comment = vudoduzed_w_comment;
    api.loaded = true;
    return true;
}

void UnloadVudoduZed(VudoduZedApi& api) { api = VudoduZedApi{}; }
void SetVudoduZedLoadFails(bool fails) { g_LoadFails.store(fails); }
