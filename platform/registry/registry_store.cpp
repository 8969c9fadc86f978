/*
 * Keeps an emulated registry as a sorted tree of keys, each holding named values, looked up by
 * folded paths. Every public call folds its root and key path with FoldRegistryName and works on
 * the tree through WithTree under one global mutex. In headless mode the tree lives in memory for
 * the process. Otherwise each call reloads the whole text file, and a change writes the whole tree
 * back. ParseRegistryText and FormatRegistryText convert between the tree and its line-based text
 * form, with control bytes escaped by AppendEscaped and Unescape. Writes create every parent key,
 * and a key that still has sub-keys is never deleted.
 */
#include "platform/registry/registry_store.h"

#include <cstdint>
#include <mutex>
#include <span>
#include <sys/stat.h>

#include "platform/backend.h"
#include "platform/files/host_path.h"
#include "platform/system/system_info.h"

namespace {
// Serialises every store call on both backends, so two changes to the file can never interleave
// their load and save and lose one of them.
std::mutex g_Mutex;
// The whole headless store; only ResetHeadlessRegistry empties it.
RegistryTree g_Headless;

// Lead bytes of two-byte CP932 characters (the registry's own code page).
bool IsCp932Lead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
// A lead byte in the last position counts as one byte, so a cut-off character never reads past the
// end. Callers step by this count so that a second byte that happens to be "\" or an ASCII letter
// is never taken as a separator or folded.
size_t CharBytes(std::string_view s, size_t i) { return IsCp932Lead(static_cast<uint8_t>(s[i])) && i + 1 < s.size() ? 2 : 1; }

std::string StoreFolder() { return ConfigFolder() + "/qokari"; }
std::string StorePath() { return StoreFolder() + "/registry.txt"; }

// A missing or unreadable file reads as an empty store, so the first write creates it.
RegistryTree LoadRealTree() {
    std::optional<std::vector<uint8_t>> bytes = ReadWholeFile(StorePath());
    if (!bytes) return {};
    return ParseRegistryText(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

bool SaveRealTree(const RegistryTree& tree) {
    // The results are ignored because the folders usually exist already.
    mkdir(ConfigFolder().c_str(), 0700);
    mkdir(StoreFolder().c_str(), 0700);
    const std::string text = FormatRegistryText(tree);
    return AtomicReplaceFile(StorePath(),
                             std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// Runs fn over the store under the lock; a change is saved when fn returns true and changed is set.
template <class Fn>
auto WithTree(Fn&& fn) {
    std::lock_guard lock(g_Mutex);
    if (IsHeadless()) return fn(g_Headless, [](const RegistryTree&) { return true; });
    RegistryTree tree = LoadRealTree();
    return fn(tree, SaveRealTree);
}

// The root's enumerator value is the first component: CurrentUser with "Software\Game" gives
// "1\Software\Game", and an empty keyPath gives the root alone, "1".
std::string FullPath(RegistryRoot root, std::string_view keyPath) {
    std::string path = std::to_string(static_cast<int>(root));
    if (!keyPath.empty()) path += "\\" + std::string(keyPath);
    return path;
}

// The map is sorted, so sub-keys of "1\software" start at the first entry not below "1\software\".
// If that entry does not begin with the prefix, there are none.
bool HasSubKeys(const RegistryTree& tree, const std::string& folded) {
    const std::string prefix = folded + "\\";
    auto it = tree.lower_bound(prefix);
    return it != tree.end() && it->first.compare(0, prefix.size(), prefix) == 0;
}

// Bytes from 0x80 up pass through unchanged, so two-byte characters stay readable. "%" is escaped
// so that Unescape never mistakes a literal one for an escape. A tab becomes "%09".
void AppendEscaped(std::string& out, std::string_view s) {
    static const char kHex[] = "0123456789abcdef";
    for (char c : s) {
        const auto b = static_cast<uint8_t>(c);
        if (b < 0x20 || b == 0x7F || c == '%') {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        } else {
            out += c;
        }
    }
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Accepts hex digits in either case. Returns nothing when a "%" has fewer than two characters
// after it or a non-hex digit, so the whole line is skipped.
std::optional<std::string> Unescape(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        if (i + 2 >= s.size()) return std::nullopt;
        const int hi = HexValue(s[i + 1]), lo = HexValue(s[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}
}  // namespace

// Two-byte characters are copied whole, so their second byte is neither lower-cased nor turned
// into a separator. "Software\Game/" folds to "software\game", and a name made only of separators
// folds to empty.
std::string FoldRegistryName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    size_t kept = 0;  // up to the last character that is not a "\" of its own (表 ends in that byte)
    for (size_t i = 0; i < name.size(); i += CharBytes(name, i)) {
        if (CharBytes(name, i) == 2) {
            out.append(name.substr(i, 2));
            kept = out.size();
            continue;
        }
        char c = name[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c == '/') c = '\\';
        out += c;
        if (c != '\\') kept = out.size();
    }
    out.resize(kept);
    return out;
}

RegistryTree ParseRegistryText(std::string_view text) {
    RegistryTree tree;
    RegistryKeyRecord* current = nullptr;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (line.size() >= 2 && line[0] == 'K' && line[1] == '\t') {
            std::optional<std::string> path = Unescape(line.substr(2));
            // Cleared before the path is checked, so V lines after a bad K line are dropped
            // instead of joining the previous key.
            current = nullptr;
            if (!path || path->empty()) continue;
            RegistryKeyRecord& key = tree[FoldRegistryName(*path)];
            // A repeated K line merges into the same key and keeps the first spelling.
            if (key.path.empty()) key.path = *path;
            current = &key;
        } else if (current && line.size() >= 2 && line[0] == 'V' && line[1] == '\t') {
            std::string_view rest = line.substr(2);
            const size_t tab = rest.find('\t');
            // A V line with no tab has no data field and is skipped.
            if (tab == std::string_view::npos) continue;
            std::optional<std::string> name = Unescape(rest.substr(0, tab));
            std::optional<std::string> data = Unescape(rest.substr(tab + 1));
            if (!name || !data) continue;
            const std::string folded = FoldRegistryName(*name);
            // A later V line with the same folded name replaces the data, but emplace keeps the
            // first spelling of the name.
            current->values[folded] = *data;
            current->names.emplace(folded, *name);
        }
    }
    return tree;
}

std::string FormatRegistryText(const RegistryTree& tree) {
    std::string out;
    // The output follows the map order, so a key's parents come before it because a string sorts
    // before its extensions. Parsing this text gives the same tree back.
    for (const auto& [folded, key] : tree) {
        out += "K\t";
        // Records built without a path are written under their folded form.
        AppendEscaped(out, key.path.empty() ? folded : key.path);
        out += '\n';
        for (const auto& [name, data] : key.values) {
            auto written = key.names.find(name);
            out += "V\t";
            AppendEscaped(out, written != key.names.end() ? written->second : name);
            out += '\t';
            AppendEscaped(out, data);
            out += '\n';
        }
    }
    return out;
}

// Folding lets "SOFTWARE" and "software" find the same key and value. The real backend still reads
// the whole file for each lookup.
std::optional<std::string> RegistryReadValue(RegistryRoot root, std::string_view keyPath, std::string_view valueName) {
    const std::string key = FoldRegistryName(FullPath(root, keyPath));
    const std::string name = FoldRegistryName(valueName);
    return WithTree([&](RegistryTree& tree, auto) -> std::optional<std::string> {
        auto k = tree.find(key);
        if (k == tree.end()) return std::nullopt;
        auto v = k->second.values.find(name);
        if (v == k->second.values.end()) return std::nullopt;
        return v->second;
    });
}

bool RegistryKeyExists(RegistryRoot root, std::string_view keyPath) {
    const std::string key = FoldRegistryName(FullPath(root, keyPath));
    // Only keys present in the tree count, which includes every parent created by
    // RegistryWriteValue.
    return WithTree([&](RegistryTree& tree, auto) { return tree.count(key) != 0; });
}

bool RegistryWriteValue(RegistryRoot root, std::string_view keyPath, std::string_view valueName, std::string_view data) {
    const std::string full = FullPath(root, keyPath);
    const std::string name = FoldRegistryName(valueName);
    return WithTree([&](RegistryTree& tree, auto save) {
        // Every parent exists as a key of its own, as in the registry.
        for (size_t cut = 0; cut < full.size(); cut += CharBytes(full, cut)) {
            if (full[cut] != '\\') continue;
            RegistryKeyRecord& parent = tree[FoldRegistryName(full.substr(0, cut))];
            if (parent.path.empty()) parent.path = full.substr(0, cut);
        }
        RegistryKeyRecord& key = tree[FoldRegistryName(full)];
        if (key.path.empty()) key.path = full;
        key.values[name] = std::string(data);
        // emplace keeps the spelling from the first write, so a later write in other case changes
        // only the data.
        key.names.emplace(name, std::string(valueName));
        return save(tree);
    });
}

bool RegistryDeleteValue(RegistryRoot root, std::string_view keyPath, std::string_view valueName) {
    const std::string key = FoldRegistryName(FullPath(root, keyPath));
    const std::string name = FoldRegistryName(valueName);
    return WithTree([&](RegistryTree& tree, auto save) {
        auto k = tree.find(key);
        // A missing key or value returns false without saving.
        if (k == tree.end() || k->second.values.erase(name) == 0) return false;
        k->second.names.erase(name);
        return save(tree);
    });
}

bool RegistryDeleteKey(RegistryRoot root, std::string_view keyPath) {
    if (keyPath.empty()) return false;  // a root is never deleted
    const std::string key = FoldRegistryName(FullPath(root, keyPath));
    return WithTree([&](RegistryTree& tree, auto save) {
        auto k = tree.find(key);
        // A key that still has sub-keys is refused, so no orphans are left under a deleted parent.
        // Its values leave with the record.
        if (k == tree.end() || HasSubKeys(tree, key)) return false;
        tree.erase(k);
        return save(tree);
    });
}

void ResetHeadlessRegistry() {
    // Only the in-memory tree is cleared; the file store is untouched.
    std::lock_guard lock(g_Mutex);
    g_Headless.clear();
}
