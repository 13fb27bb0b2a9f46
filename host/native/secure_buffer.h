#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Bytes of a secret in the native services: move-only, zero-filled when released. Plain
// C++ so the Windows services can hold secrets the same way the Qt host does.
class SecureBuffer
{
public:
    SecureBuffer() = default;
    explicit SecureBuffer(std::size_t size);
    SecureBuffer(const void* data, std::size_t size);
    SecureBuffer(const SecureBuffer&) = delete;
    SecureBuffer& operator=(const SecureBuffer&) = delete;
    SecureBuffer(SecureBuffer&& other) noexcept;
    SecureBuffer& operator=(SecureBuffer&& other) noexcept;
    ~SecureBuffer();

    std::uint8_t* data() { return _bytes.data(); }
    const std::uint8_t* data() const { return _bytes.data(); }
    std::size_t size() const { return _bytes.size(); }
    bool empty() const { return _bytes.empty(); }
    // Drops the last bytes, zero-filling them first.
    void shrink(std::size_t size);
    void clear();

    // Zero-fills memory in a way the optimiser may not drop.
    static void wipe(void* data, std::size_t size);
    static void wipe(std::string& text);

private:
    std::vector<std::uint8_t> _bytes;
};
