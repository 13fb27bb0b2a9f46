#pragma once

#include <QString>
#include <QStringView>

#include <cstddef>
#include <functional>
#include <string_view>
#include <utility>

// An unseeded hash of UTF-16 text for process-internal lookup tables that only ever hold our
// own catalogue texts and bounded caches; several times cheaper than Qt's seeded hash, which
// dominated brand resolution.
struct FastStringHash
{
    using is_transparent = void;

    std::size_t operator()(QStringView text) const noexcept
    {
        return std::hash<std::u16string_view>{}(
            std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())));
    }
    std::size_t operator()(const QString& text) const noexcept { return (*this)(QStringView(text)); }
    std::size_t operator()(const std::pair<QString, bool>& key) const noexcept
    {
        return (*this)(QStringView(key.first)) * 31u + (key.second ? 1u : 0u);
    }
};
