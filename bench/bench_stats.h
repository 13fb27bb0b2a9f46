#pragma once

// Figures of a series of timings, shared by every bench (the standard library only: the X
// bench links no Qt).
#include <algorithm>
#include <vector>

namespace benchstats {

inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

inline double worst(const std::vector<double>& values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

} // namespace benchstats
