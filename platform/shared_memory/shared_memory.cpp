/*
 * Wraps a named POSIX shared-memory object. Create makes a new name exclusively, sizes it with
 * ftruncate and maps it. Open maps an existing name at its current size. Close unmaps, and unlinks
 * the name only for the object that created it. Create and Open both call Close first, so one
 * object holds at most one mapping. The descriptor is closed right after mapping because the
 * mapping stays usable without it.
 */
#include "platform/shared_memory/shared_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

namespace {
uint8_t* MapWhole(int fd, size_t size) {
    // Size 0 is refused here because mmap rejects empty lengths, so Open of an empty object fails.
    if (size == 0) return nullptr;
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
}
}  // namespace

bool SharedMemory::Create(const std::string& name, size_t size) {
    Close();
    int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    uint8_t* p = ftruncate(fd, static_cast<off_t>(size)) == 0 ? MapWhole(fd, size) : nullptr;
    close(fd);
    if (!p) {
        // The name was created by this call, so it is removed again when sizing or mapping fails.
        shm_unlink(name.c_str());
        return false;
    }
    data_ = p;
    size_ = size;
    name_ = name;
    created_ = true;
    return true;
}

bool SharedMemory::Open(const std::string& name) {
    Close();
    int fd = shm_open(name.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) return false;
    struct stat st {};
    uint8_t* p = fstat(fd, &st) == 0 ? MapWhole(fd, static_cast<size_t>(st.st_size)) : nullptr;
    close(fd);
    if (!p) return false;
    data_ = p;
    size_ = static_cast<size_t>(st.st_size);
    name_ = name;
    created_ = false;
    return true;
}

void SharedMemory::Close() {
    if (data_) munmap(data_, size_);
    if (created_) shm_unlink(name_.c_str());
    data_ = nullptr;
    size_ = 0;
    name_.clear();
    created_ = false;
}

uint32_t SharedMemory::Load32(size_t offset) const {
    return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(data_ + offset)).load();
}

void SharedMemory::Store32(size_t offset, uint32_t value) {
    std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(data_ + offset)).store(value);
}

void UnlinkSharedMemory(const std::string& name) { shm_unlink(name.c_str()); }
