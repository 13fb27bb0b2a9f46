#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <vector>

// Key material and decrypted secrets. Move-only; zero-filled on destruction and on clear().
class SecretBytes
{
public:
    SecretBytes() = default;
    explicit SecretBytes(std::size_t size);
    SecretBytes(const std::uint8_t* data, std::size_t size);
    // Copies the bytes; the caller stays responsible for wiping its own buffer.
    static SecretBytes fromByteArray(const QByteArray& bytes);
    // Takes the bytes and wipes the source array.
    static SecretBytes takeByteArray(QByteArray& bytes);

    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    SecretBytes(SecretBytes&& other) noexcept;
    SecretBytes& operator=(SecretBytes&& other) noexcept;
    ~SecretBytes();

    // An explicit copy, for the rare place that must keep two.
    SecretBytes clone() const;

    std::uint8_t* data() { return _bytes.data(); }
    const std::uint8_t* data() const { return _bytes.data(); }
    std::size_t size() const { return _bytes.size(); }
    bool isEmpty() const { return _bytes.empty(); }
    std::uint8_t operator[](std::size_t i) const { return _bytes[i]; }

    // Constant-time comparison.
    bool equals(const SecretBytes& other) const;
    // A QByteArray copy for APIs that need one; wipe it with wipe() when done.
    QByteArray toByteArray() const;
    void clear();

    static void wipe(QByteArray& bytes);
    // Characters another string still shares are left to that one: its holder wipes them.
    static void wipe(QString& text);
    static void wipe(std::string& text);
    static void wipe(void* data, std::size_t size);

private:
    std::vector<std::uint8_t> _bytes;
};
