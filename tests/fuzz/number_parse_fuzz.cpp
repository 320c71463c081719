// number_parse_fuzz.cpp: libFuzzer target for the text-to-number conversions of values that
// arrive by name (rt::parseFloat, rt::parseInt and their Value forms), each checked against
// a reference written from the conversion rules alone: the number the text's leading
// characters spell in decimal notation, blanks skipped, 0 when they spell none. The
// reference leans on the C library (strtod, strtoll) for the digits, not on the runtime.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "runtime/convert.hpp"

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Characters of decimal notation. strtod also reads hexadecimal, "inf" and "nan": a prefix
// holding anything else is never a candidate, so those forms read only as far as their
// decimal beginning ("0x1p3" is 0).
bool decimalChar(char c) { return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E'; }

// The longest prefix that strtod reads whole is the number the leading characters spell.
double referenceFloat(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && blank(s[i])) ++i;
    std::string t(s.substr(i));
    size_t usable = 0;
    while (usable < t.size() && decimalChar(t[usable])) ++usable;
    for (size_t len = usable; len > 0; --len) {
        const std::string candidate = t.substr(0, len);
        char* end = nullptr;
        errno = 0;
        const double d = std::strtod(candidate.c_str(), &end);
        if (end == candidate.c_str() + len) return d;
    }
    return 0.0;
}

int32_t referenceInt(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && blank(s[i])) ++i;
    size_t j = i;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    size_t k = j;
    while (k < s.size() && s[k] >= '0' && s[k] <= '9') ++k;
    if (k == j) return 0;
    const std::string digits(s.substr(i, k - i));
    errno = 0;
    const long long v = std::strtoll(digits.c_str(), nullptr, 10);  // saturates at its own range
    return int32_t(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

int32_t referenceTruncate(double d) {
    if (std::isnan(d)) return 0;
    if (d >= 2147483647.0) return INT32_MAX;
    if (d <= -2147483648.0) return INT32_MIN;
    return int32_t(std::trunc(d));
}

bool sameDouble(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return std::memcmp(&a, &b, sizeof a) == 0;  // -0 and 0 differ too
}

[[noreturn]] void mismatch(const char* what, std::string_view s, double got, double want) {
    std::fprintf(stderr, "%s(\"%.*s\") = %.17g, reference %.17g\n", what, int(s.size()), s.data(), got, want);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;  // longer texts add nothing the scanner has not seen
    const std::string_view s(reinterpret_cast<const char*>(data), size);

    const double f = rt::parseFloat(s), fr = referenceFloat(s);
    if (!sameDouble(f, fr)) mismatch("parseFloat", s, f, fr);
    const int32_t n = rt::parseInt(s), nr = referenceInt(s);
    if (n != nr) mismatch("parseInt", s, n, nr);

    // The same answers through the dynamic value, and a float's truncation to an integer.
    const rt::Value text{std::string(s)};
    if (!sameDouble(rt::toFloat(text), fr)) mismatch("toFloat", s, rt::toFloat(text), fr);
    if (rt::toInt(text) != nr) mismatch("toInt", s, rt::toInt(text), nr);
    if (rt::toInt(rt::Value(fr)) != referenceTruncate(fr)) mismatch("toInt(float)", s, rt::toInt(rt::Value(fr)), fr);
    return 0;
}
