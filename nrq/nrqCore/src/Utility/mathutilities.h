#pragma once

namespace Extensions {

/// Integer rounding to multiples and ceiling division, used for part and
/// block counts. b must not be 0; results that do not fit the type overflow.
class MathUtilities
{
public:
    // Smallest multiple of b (b > 0) not below a.
    static int RoundUp(int a, int b) { return ceilDiv(a, b) * b; }
    static long long RoundUp(long long a, long long b) { return ceilDiv(a, b) * b; }

    // a less its truncated remainder (rounds towards zero).
    static int RoundDown(int a, int b) { return a - a % b; }

    // a / b rounded up.
    static int Ceil(int a, int b) { return ceilDiv(a, b); }
    static unsigned int Ceil(unsigned int a, unsigned int b) { return ceilDiv(a, b); }
    static long long Ceil(long long a, long long b) { return ceilDiv(a, b); }

private:
    // Equals (a + b - 1) / b for a >= 0, b > 0, without forming a + b - 1,
    // which overflows near the type's maximum, and stays a true ceiling for
    // negative quotients, where truncation already rounds up.
    template <typename T>
    static T ceilDiv(T a, T b)
    {
        T q = a / b;
        const T r = a % b;
        if (r != 0 && ((r > 0) == (b > 0)))
            ++q;
        return q;
    }
};

} // namespace Extensions
