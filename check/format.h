// Texts built from a pattern with numbered places, "%1 of %2 frames", filled
// left to right as the checks' messages always were, with std::string.
#pragma once

#include <string>
#include <type_traits>
#include <vector>

namespace check {

namespace format_detail {
std::string Fill(const std::string &pattern, const std::vector<std::string> &values);
std::string Number(double v);  // as short as exact to six digits: 0.25, 1e+30, 3
inline std::string Text(const std::string &s) { return s; }
inline std::string Text(const char *s) { return s ? s : ""; }
template <typename T>
std::string Text(T v) {
    if constexpr (std::is_same_v<T, bool>) return v ? "true" : "false";
    else if constexpr (std::is_same_v<T, char>) return std::string(1, v);
    else if constexpr (std::is_integral_v<T>) return std::to_string(v);
    else return Number(static_cast<double>(v));
}
}  // namespace format_detail

// %1 ... %9 replaced by the values in order; a % not followed by a digit, or
// by one beyond the values, stays as it is. Values are not searched again, so
// a library's text holding "%1" stays as it is.
template <typename... Args>
std::string Format(const std::string &pattern, const Args &...values) {
    return format_detail::Fill(pattern, {format_detail::Text(values)...});
}

// A number with a fixed count of decimals; "NaN", "inf" for what is not finite.
std::string Fixed(double v, int decimals);
// At most `digits` significant digits (printf's %g).
std::string Sig(double v, int digits);
// Two lower-case hex digits of a byte.
std::string Hex2(unsigned v);
// `text` padded with spaces to at least `width` characters (bytes).
std::string Pad(const std::string &text, std::size_t width);
std::string Join(const std::vector<std::string> &parts, const std::string &separator);

}  // namespace check
