// Libraries loaded at run time (the companion libraries that may sit beside the program): opened
// by host path only, never through the system's search path, so nothing but the named file loads.
#pragma once
#include <memory>
#include <string>

class SharedLibrary {
public:
    // The library at hostPath (an absolute host path), or null when it cannot be loaded.
    static std::unique_ptr<SharedLibrary> Open(const std::string& hostPath);
    // Whether the library at hostPath loads; it is unloaded again at once.
    static bool CanOpen(const std::string& hostPath);

    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // The address of an exported symbol, or null.
    void* Symbol(const char* name) const;

private:
    explicit SharedLibrary(void* handle) : handle_(handle) {}
    void* handle_;
};
