// Named shared memory between processes (what file mappings on the paging file were): POSIX
// shm_open + mmap. Names start with "/" and hold no other "/".
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

class SharedMemory {
public:
    SharedMemory() = default;
    ~SharedMemory() { Close(); }
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    // Creates a zero-filled block of size bytes under a name that must not exist yet (a block of
    // that name, whoever made it, is left alone). The creator removes the name again on Close.
    bool Create(const std::string& name, size_t size);
    // Maps an existing block whole.
    bool Open(const std::string& name);
    void Close();

    bool IsOpen() const { return data_ != nullptr; }
    uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

    // 32-bit little-endian fields shared with another process, read and written atomically.
    // Offsets must be multiples of 4 and inside the block.
    uint32_t Load32(size_t offset) const;
    void Store32(size_t offset, uint32_t value);

private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    std::string name_;
    bool created_ = false;
};

// Removes a name (no error when it does not exist).
void UnlinkSharedMemory(const std::string& name);
