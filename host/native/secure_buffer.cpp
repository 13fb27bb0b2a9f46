/*
 * Keeps secret bytes in a vector and overwrites them with zeros whenever they are dropped:
 * shrinking, clearing, being assigned over and being destroyed all go through the pointer form of
 * wipe, while a move hands the storage on unwiped.
 */
#include "secure_buffer.h"

#include <cstring>
#include <utility>

SecureBuffer::SecureBuffer(std::size_t size) : _bytes(size, 0) {}

SecureBuffer::SecureBuffer(const void* data, std::size_t size) : _bytes(size, 0)
{
    if (size > 0)
        std::memcpy(_bytes.data(), data, size);
}

SecureBuffer::SecureBuffer(SecureBuffer&& other) noexcept : _bytes(std::move(other._bytes))
{
    other._bytes.clear();
}

SecureBuffer& SecureBuffer::operator=(SecureBuffer&& other) noexcept
{
    if (this != &other) {
        // The wipe comes before the move because the vector's own assignment would release the old
        // storage with the secret still in it.
        clear();
        _bytes = std::move(other._bytes);
        other._bytes.clear();
    }
    return *this;
}

SecureBuffer::~SecureBuffer()
{
    clear();
}

void SecureBuffer::shrink(std::size_t size)
{
    if (size >= _bytes.size())
        return;
    wipe(_bytes.data() + size, _bytes.size() - size);
    _bytes.resize(size);
}

void SecureBuffer::clear()
{
    wipe(_bytes.data(), _bytes.size());
    _bytes.clear();
}

void SecureBuffer::wipe(void* data, std::size_t size)
{
    if (!data || size == 0)
        return;
    volatile auto* bytes = static_cast<volatile unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = 0;
}

void SecureBuffer::wipe(std::string& text)
{
    wipe(text.data(), text.size());
    text.clear();
}
