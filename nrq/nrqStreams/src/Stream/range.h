#pragma once

#include <algorithm>

namespace Extensions {

/// A span between two offsets whose ends each lie inside it or not.
template <typename T>
struct Range
{
    Range() = default;
    // The smaller value becomes begin; both ends are included.
    Range(T a, T b)
        : begin(std::min(a, b))
        , end(std::max(a, b))
    {
    }

    bool contains(T value) const
    {
        const bool afterBegin = includeBegin ? begin <= value : begin < value;
        const bool beforeEnd = includeEnd ? value <= end : value < end;
        return afterBegin && beforeEnd;
    }

    bool operator==(const Range& other) const
    {
        return begin == other.begin && end == other.end && includeBegin == other.includeBegin
            && includeEnd == other.includeEnd;
    }
    bool operator!=(const Range& other) const { return !(*this == other); }

    T begin = 0;
    T end = 0;
    bool includeBegin = true;
    bool includeEnd = true;
};

} // namespace Extensions
