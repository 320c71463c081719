// convert.cpp: the never-failing conversions. The text parsers are written here rather
// than left to strtod/strtol so that locale, hex, "inf" and "nan" never change an answer.
#include "runtime/convert.hpp"

#include <charconv>
#include <cmath>
#include <limits>

namespace rt {

namespace {
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A number from_chars found out of range is either far above 1 or far below it; the decimal
// exponent of its first non-zero digit tells which. Neither the sign of the written exponent
// ("1<500 zeros>e-100" is huge) nor its presence ("0.<400 zeros>1" is tiny) does.
double outOfRangeAnswer(std::string_view num) {
    const size_t e = num.find_first_of("eE");
    const std::string_view mantissa = num.substr(0, e);
    const size_t dot = mantissa.find('.');
    const int64_t intDigits = static_cast<int64_t>(dot == std::string_view::npos ? mantissa.size() : dot);
    const size_t lead = mantissa.find_first_not_of("0.");
    if (lead == std::string_view::npos) return 0.0;
    const int64_t leadIndex = static_cast<int64_t>(dot != std::string_view::npos && lead > dot ? lead - 1 : lead);
    int64_t exponent = 0;
    if (e != std::string_view::npos) {
        size_t j = e + 1;
        const bool negative = j < num.size() && num[j] == '-';
        if (j < num.size() && (num[j] == '+' || num[j] == '-')) ++j;
        for (; j < num.size() && isDigit(num[j]); ++j)
            if (exponent < 1'000'000'000'000) exponent = exponent * 10 + (num[j] - '0');  // saturate
        if (negative) exponent = -exponent;
    }
    return intDigits - 1 - leadIndex + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
}
}  // namespace

double parseFloat(std::string_view s) noexcept {
    size_t i = 0, n = s.size();
    while (i < n && isBlank(s[i])) ++i;
    bool negative = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    const size_t start = i;
    size_t digits = 0;
    while (i < n && isDigit(s[i])) ++i, ++digits;
    if (i < n && s[i] == '.') {
        ++i;
        while (i < n && isDigit(s[i])) ++i, ++digits;
    }
    if (digits == 0) return 0.0;
    // An exponent counts only when at least one digit follows it: "2e" is 2.
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        size_t j = i + 1;
        if (j < n && (s[j] == '+' || s[j] == '-')) ++j;
        if (j < n && isDigit(s[j])) {
            while (j < n && isDigit(s[j])) ++j;
            i = j;
        }
    }
    // The sign is ours to apply: from_chars refuses a '+'. It reads a bare leading '.' as
    // it is (".5", "-.5"), so the digits are parsed where they lie, with no copy.
    const std::string_view num = s.substr(start, i - start);
    double d = 0.0;
    auto r = std::from_chars(num.data(), num.data() + num.size(), d, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        // Too large: infinity, as the literal would read; too small: zero.
        d = outOfRangeAnswer(num);
    } else if (r.ec != std::errc()) {
        d = 0.0;
    }
    return negative ? -d : d;
}

int32_t parseInt(std::string_view s) noexcept {
    size_t i = 0, n = s.size();
    while (i < n && isBlank(s[i])) ++i;
    bool negative = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    int64_t v = 0;
    constexpr int64_t kMax = int64_t(std::numeric_limits<int32_t>::max()) + 1;
    while (i < n && isDigit(s[i])) {
        v = v * 10 + (s[i++] - '0');
        if (v > kMax) v = kMax;  // saturate, and keep reading digits
    }
    if (negative) v = -v;
    if (v > std::numeric_limits<int32_t>::max()) v = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(v);
}

double toFloat(const Value& v) noexcept {
    switch (v.type()) {
        case Value::Type::Int: return v.asInt();
        case Value::Type::Float: return v.asFloat();
        case Value::Type::Bool: return v.asBool() ? 1.0 : 0.0;
        case Value::Type::String: return parseFloat(v.asString());
        default: return 0.0;
    }
}

int32_t toInt(const Value& v) noexcept {
    switch (v.type()) {
        case Value::Type::Int: return v.asInt();
        case Value::Type::Float: {
            double d = v.asFloat();
            if (std::isnan(d)) return 0;
            if (d >= 2147483647.0) return std::numeric_limits<int32_t>::max();
            if (d <= -2147483648.0) return std::numeric_limits<int32_t>::min();
            return static_cast<int32_t>(d);  // truncates toward zero
        }
        case Value::Type::Bool: return v.asBool() ? 1 : 0;
        case Value::Type::String: return parseInt(v.asString());
        default: return 0;
    }
}

std::string floatText(double d) {
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
    if (d == 0) return std::signbit(d) ? "-0" : "0";
    // Shortest round-trip digits, then laid out as fixed notation for exponents in
    // [-7, 21) and as d.ddde+x outside it.
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    std::string sci(buf, r.ptr);
    std::string out;
    size_t p = 0;
    if (sci[p] == '-') out += '-', ++p;
    size_t e = sci.find('e');
    std::string digits;
    for (size_t i = p; i < e; ++i)
        if (sci[i] != '.') digits += sci[i];
    int exp = std::atoi(sci.c_str() + e + 1);
    if (exp >= 21 || exp < -7) {
        out += digits[0];
        if (digits.size() > 1) out += "." + digits.substr(1);
        out += exp < 0 ? "e-" : "e+";
        out += std::to_string(exp < 0 ? -exp : exp);
    } else if (exp < 0) {
        out += "0." + std::string(static_cast<size_t>(-exp - 1), '0') + digits;
    } else if (static_cast<size_t>(exp) + 1 >= digits.size()) {
        out += digits + std::string(static_cast<size_t>(exp) + 1 - digits.size(), '0');
    } else {
        out += digits.substr(0, static_cast<size_t>(exp) + 1) + "." + digits.substr(static_cast<size_t>(exp) + 1);
    }
    return out;
}

std::string toText(const Value& v) {
    switch (v.type()) {
        case Value::Type::Null: return "null";
        case Value::Type::Bool: return v.asBool() ? "true" : "false";
        case Value::Type::Int: return std::to_string(v.asInt());
        case Value::Type::Float: return floatText(v.asFloat());
        case Value::Type::String: return std::string(v.asString());
        case Value::Type::Object: return v.asObject()->toString();
    }
    return "null";
}

Value toStringValue(const Value& v) {
    if (v.isNull() || v.isString()) return v;
    return Value(toText(v));
}

bool toBool(const Value& v) noexcept { return toInt(v) != 0; }

std::string toTextOrEmpty(const Value& v) { return v.isNull() ? std::string() : toText(v); }

std::optional<double> toOptFloat(const Value& v) noexcept {
    if (v.isNull()) return std::nullopt;
    return toFloat(v);
}

std::optional<int32_t> toOptInt(const Value& v) noexcept {
    if (v.isNull()) return std::nullopt;
    return toInt(v);
}

std::optional<bool> toOptBool(const Value& v) noexcept {
    if (v.isNull()) return std::nullopt;
    return toBool(v);
}

uint32_t toColour(const Value& v) noexcept {
    if (v.isFloat() && v.asFloat() >= 0 && v.asFloat() < 4294967296.0) return static_cast<uint32_t>(v.asFloat());
    return static_cast<uint32_t>(toInt(v));
}

}  // namespace rt
