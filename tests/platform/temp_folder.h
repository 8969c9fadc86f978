// A fresh folder under $TMPDIR (or /tmp), removed with everything in it at the end of the test.
#pragma once
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// Owns one folder made by mkdtemp. Copying is deleted so that only one object ever removes it.
class TempFolder {
public:
    TempFolder() {
        const char* tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp && tmp[0] ? tmp : "/tmp") + "/qokari-test-XXXXXX";
        // If mkdtemp fails, path_ stays empty, and the destructor treats that as nothing to
        // remove.
        if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~TempFolder() {
        if (path_.empty()) return;
        std::error_code ec;
        // Owner permissions are added to the top folder first, so that a test which locked it
        // cannot stop remove_all. Errors go into ec so that nothing throws out of the destructor.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

    void WriteFile(const std::string& rel, const std::string& content) const {
        std::filesystem::path p = path_ + "/" + rel;
        std::filesystem::create_directories(p.parent_path());
        // Missing parent folders are made first. The stream is a temporary, so it is flushed and
        // closed by the end of the statement.
        std::ofstream(p, std::ios::binary) << content;
    }
    void MakeFolder(const std::string& rel) const { std::filesystem::create_directories(path_ + "/" + rel); }

    std::vector<std::string> Entries(const std::string& rel = "") const {
        std::vector<std::string> names;
        // Lists names only, one level deep, in whatever order the directory iterator gives.
        for (const auto& e : std::filesystem::directory_iterator(rel.empty() ? path_ : path_ + "/" + rel))
            names.push_back(e.path().filename().string());
        return names;
    }

private:
    std::string path_;
};

inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as bytes; a file that cannot be opened gives an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
