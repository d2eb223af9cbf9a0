#include "check/format.h"

#include <cmath>
#include <cstdio>

namespace check {
namespace format_detail {

std::string Fill(const std::string &pattern, const std::vector<std::string> &values) {
    std::string out;
    out.reserve(pattern.size());
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] >= '1' && pattern[i + 1] <= '9') {
            const std::size_t k = static_cast<std::size_t>(pattern[i + 1] - '1');
            if (k < values.size()) {
                out += values[k];
                ++i;
                continue;
            }
        }
        out += pattern[i];
    }
    return out;
}

std::string Number(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    char b[32];
    std::snprintf(b, sizeof b, "%g", v);
    return b;
}

}  // namespace format_detail

std::string Fixed(double v, int decimals) {
    if (!std::isfinite(v)) return format_detail::Number(v);
    char b[400];  // the largest double in full
    std::snprintf(b, sizeof b, "%.*f", decimals < 0 ? 0 : decimals > 17 ? 17 : decimals, v);
    return b;
}

std::string Sig(double v, int digits) {
    if (!std::isfinite(v)) return format_detail::Number(v);
    char b[64];
    std::snprintf(b, sizeof b, "%.*g", digits < 1 ? 1 : digits > 17 ? 17 : digits, v);
    return b;
}

std::string Hex2(unsigned v) {
    char b[16];
    std::snprintf(b, sizeof b, "%02x", v);
    return b;
}

std::string Pad(const std::string &text, std::size_t width) {
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

std::string Join(const std::vector<std::string> &parts, const std::string &separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += separator;
        out += parts[i];
    }
    return out;
}

}  // namespace check
