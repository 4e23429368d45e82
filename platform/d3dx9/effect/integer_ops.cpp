// Constant integer operators in 32-bit two's complement.
#include "platform/d3dx9/effect/integer_ops.h"

#include <cmath>
#include <cstdint>

namespace rbfx {

namespace {

// Truncated toward zero, wrapped to 32 bits as a conversion of an integer value does.
uint32_t toBits(double x) {
    if (!std::isfinite(x))
        return 0;
    double t = std::trunc(x);
    double m = std::fmod(t, 4294967296.0);
    if (m < 0)
        m += 4294967296.0;
    return uint32_t(m);
}

} // namespace

std::optional<double> foldIntegerOp(std::string_view op, double a, double b, bool isUnsigned) {
    const uint32_t x = toBits(a), y = toBits(b);
    uint32_t r;
    if (op == "~")
        r = ~x;
    else if (op == "&")
        r = x & y;
    else if (op == "|")
        r = x | y;
    else if (op == "^")
        r = x ^ y;
    else if (op == "<<")
        r = x << (y & 31);
    else if (op == ">>")
        r = isUnsigned ? x >> (y & 31) : uint32_t(int32_t(x) >> (y & 31));
    else
        return std::nullopt;
    return isUnsigned ? double(r) : double(int32_t(r));
}

} // namespace rbfx
