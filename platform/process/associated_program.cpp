/*
 * Finds the program that opens a host file. It takes a MIME type from the file's extension in
 * /etc/mime.types, then a desktop id from the mimeapps, defaults and cache lists in the user's and
 * system directories. That id's Exec line names the program, which is then located in PATH. The
 * file also hands documents and web addresses to xdg-open, or under the headless backend records
 * them in a mutex-guarded list that can be read and cleared.
 */
#include "platform/process/associated_program.h"

#include <cstdlib>
#include <mutex>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/backend.h"
#include "platform/files/file_operations.h"
#include "platform/process/spawn_process.h"

namespace {

std::mutex g_HeadlessOpensLock;
std::vector<std::string> g_HeadlessOpens;

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The extension is what follows the last dot, and only when that dot comes after the last slash:
// /x/photo.JPG gives jpg, /a.b/file gives none. The first line listing the extension after its
// type wins, so "image/jpeg jpeg jpg" gives image/jpeg.
std::string MimeTypeByExtension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    const std::string ext = Lower(path.substr(dot + 1));
    std::ifstream in("/etc/mime.types");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string type, e;
        words >> type;
        while (words >> e)
            if (e == ext) return type;
    }
    return {};
}

// The first desktop id listed for type in the sections of an ini-style list file.
std::string DesktopIdFrom(const std::string& file, const std::string& type, const std::vector<std::string>& sections) {
    std::ifstream in(file);
    std::string line;
    bool inSection = false;
    while (std::getline(in, line)) {
        // A header line opens a wanted section when it begins with one of the given section names;
        // any other header closes it.
        if (!line.empty() && line[0] == '[') {
            inSection = false;
            for (const auto& s : sections) inSection = inSection || line.rfind(s, 0) == 0;
            continue;
        }
        if (!inSection || line.rfind(type + "=", 0) != 0) continue;
        // Only the first id of a semicolon list is taken: image/png=viewer.desktop;other.desktop;
        // gives viewer.desktop. An empty first id lets the search go on.
        std::string ids = line.substr(type.size() + 1);
        const size_t end = ids.find(';');
        ids = ids.substr(0, end);
        if (!ids.empty()) return ids;
    }
    return {};
}

// The user's directory comes first (XDG_CONFIG_HOME, else HOME/.config), so a user's choice
// outranks the system one.
std::vector<std::string> ConfigDirs() {
    std::vector<std::string> dirs;
    if (const char* c = std::getenv("XDG_CONFIG_HOME"); c && *c) dirs.push_back(c);
    else if (const char* h = std::getenv("HOME"); h && *h) dirs.push_back(std::string(h) + "/.config");
    dirs.push_back("/etc/xdg");
    return dirs;
}

std::vector<std::string> ApplicationDirs() {
    std::vector<std::string> dirs;
    if (const char* d = std::getenv("XDG_DATA_HOME"); d && *d) dirs.push_back(std::string(d) + "/applications");
    else if (const char* h = std::getenv("HOME"); h && *h) dirs.push_back(std::string(h) + "/.local/share/applications");
    dirs.push_back("/usr/local/share/applications");
    dirs.push_back("/usr/share/applications");
    return dirs;
}

// The search order is mimeapps.list in the configuration directories, then mimeapps.list and
// defaults.list in each application directory, and only then the mimeinfo.cache files. The first
// id found wins.
std::string DefaultDesktopId(const std::string& type) {
    const std::vector<std::string> defaults = {"[Default Applications]"};
    for (const auto& d : ConfigDirs())
        if (auto id = DesktopIdFrom(d + "/mimeapps.list", type, defaults); !id.empty()) return id;
    for (const auto& d : ApplicationDirs()) {
        if (auto id = DesktopIdFrom(d + "/mimeapps.list", type, defaults); !id.empty()) return id;
        if (auto id = DesktopIdFrom(d + "/defaults.list", type, defaults); !id.empty()) return id;
    }
    for (const auto& d : ApplicationDirs())
        if (auto id = DesktopIdFrom(d + "/mimeinfo.cache", type, {"[MIME Cache]"}); !id.empty()) return id;
    return {};
}

std::string FindInPath(const std::string& program) {
    // A name with a slash is checked as it stands. Otherwise the first executable match in the
    // PATH entries, taken in order, is returned, and empty entries are skipped.
    if (program.find('/') != std::string::npos) return IsExecutableFile(program) ? program : std::string();
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (dir.empty()) continue;
        const std::string candidate = dir + "/" + program;
        if (IsExecutableFile(candidate)) return candidate;
    }
    return {};
}

std::string ProgramOfDesktopFile(const std::string& id) {
    for (const auto& d : ApplicationDirs()) {
        std::ifstream in(d + "/" + id);
        if (!in) continue;
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("Exec=", 0) != 0) continue;
            std::string exec = line.substr(5);
            std::string program;
            // Exec="/opt/my app/run" %f gives /opt/my app/run, and Exec=viewer %U gives viewer.
            // Only the first Exec line of the first directory holding the id is used, even when
            // its program is not found.
            if (!exec.empty() && exec[0] == '"') {
                program = exec.substr(1, exec.find('"', 1) - 1);
            } else {
                program = exec.substr(0, exec.find(' '));
            }
            return FindInPath(program);
        }
    }
    return {};
}

}  // namespace

std::string FindAssociatedProgram(const std::string& hostPath) {
    if (IsExecutableFile(hostPath)) return hostPath;
    // Unless RegularFileSize gives a true value or the path is a folder, no type is looked up.
    if (!RegularFileSize(hostPath) && !IsFolder(hostPath)) return {};
    const std::string type = IsFolder(hostPath) ? "inode/directory" : MimeTypeByExtension(hostPath);
    if (type.empty()) return {};
    const std::string id = DefaultDesktopId(type);
    return id.empty() ? std::string() : ProgramOfDesktopFile(id);
}

bool IsWebUrl(const std::string& text) {
    const std::string head = Lower(text.substr(0, 8));
    return head.rfind("http://", 0) == 0 || head.rfind("https://", 0) == 0;
}

int OpenWithDesktop(const std::string& pathOrUrl) {
    if (pathOrUrl.empty()) return -1;
    // Anything that looks like a URL must be a web one; everything else is a path of ours.
    if (pathOrUrl.find("://") != std::string::npos && !IsWebUrl(pathOrUrl)) return -1;
    if (pathOrUrl[0] == '-') return -1;  // never an option of xdg-open
    if (IsHeadless()) {
        std::lock_guard<std::mutex> g(g_HeadlessOpensLock);
        g_HeadlessOpens.push_back(pathOrUrl);
        return 0;
    }
    std::optional<pid_t> pid = SpawnProgram({"xdg-open", pathOrUrl});
    return pid ? static_cast<int>(*pid) : -1;
}

std::vector<std::string> HeadlessDesktopOpens() {
    std::lock_guard<std::mutex> g(g_HeadlessOpensLock);
    return g_HeadlessOpens;
}

void ClearHeadlessDesktopOpens() {
    std::lock_guard<std::mutex> g(g_HeadlessOpensLock);
    g_HeadlessOpens.clear();
}
