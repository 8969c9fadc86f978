/*
 * Loads libraries by absolute path through dlopen, binding every symbol at once and locally; each
 * SharedLibrary owns one handle, which its destructor closes.
 */
#include "platform/library/shared_library.h"

#include <dlfcn.h>

namespace {

// A path without "/" would send dlopen to the search path.
bool IsHostPath(const std::string& path) { return !path.empty() && path.front() == '/'; }

}  // namespace

std::unique_ptr<SharedLibrary> SharedLibrary::Open(const std::string& hostPath) {
    if (!IsHostPath(hostPath)) return nullptr;
    void* handle = dlopen(hostPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return nullptr;
    return std::unique_ptr<SharedLibrary>(new SharedLibrary(handle));
}

// The temporary unique_ptr dies at once, so its destructor's dlclose undoes the load.
bool SharedLibrary::CanOpen(const std::string& hostPath) { return Open(hostPath) != nullptr; }

SharedLibrary::~SharedLibrary() { dlclose(handle_); }

void* SharedLibrary::Symbol(const char* name) const { return name ? dlsym(handle_, name) : nullptr; }
