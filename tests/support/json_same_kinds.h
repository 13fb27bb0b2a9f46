#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>

// Equal JSON values of the same kinds throughout, members in the same order (nlohmann's ==
// treats 1 and 1u as equal and ignores member order). For checks of one reader against another.
inline bool sameJsonKinds(const nlohmann::ordered_json& a, const nlohmann::ordered_json& b)
{
    if (a.type() != b.type())
        return false;
    if (a.is_object()) {
        if (a.size() != b.size())
            return false;
        for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
            if (i.key() != j.key() || !sameJsonKinds(*i, *j))
                return false;
        }
        return true;
    }
    if (a.is_array()) {
        if (a.size() != b.size())
            return false;
        for (std::size_t k = 0; k < a.size(); ++k) {
            if (!sameJsonKinds(a[k], b[k]))
                return false;
        }
        return true;
    }
    return a == b;
}
