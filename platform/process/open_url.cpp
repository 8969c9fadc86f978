/*
 * Opens http and https addresses with xdg-open once IsOpenableUrl accepts them. Under the headless
 * backend it records them in a mutex-guarded list instead, which can be read and cleared.
 */
#include "platform/process/open_url.h"

#include <mutex>

#include "platform/backend.h"
#include "platform/process/spawn_process.h"

namespace {
std::mutex g_Mutex;
std::vector<std::string> g_Opened;

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}
}  // namespace

bool IsOpenableUrl(std::string_view url) {
    size_t schemeLength = 0;
    if (StartsWithNoCase(url, "http://")) schemeLength = 7;
    else if (StartsWithNoCase(url, "https://")) schemeLength = 8;
    else return false;
    if (url.size() <= schemeLength) return false;
    for (char c : url)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return false;
    return true;
}

bool OpenUrl(std::string_view url) {
    if (!IsOpenableUrl(url)) return false;
    if (IsHeadless()) {
        std::lock_guard lock(g_Mutex);
        g_Opened.emplace_back(url);
        return true;
    }
    // "--" is not understood by xdg-open; the address cannot start with "-" anyway.
    return SpawnDetached({"xdg-open", std::string(url)});
}

std::vector<std::string> HeadlessOpenedUrls() {
    std::lock_guard lock(g_Mutex);
    return g_Opened;
}

void ClearHeadlessOpenedUrls() {
    std::lock_guard lock(g_Mutex);
    g_Opened.clear();
}
