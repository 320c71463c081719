// convert.hpp: the conversions applied to values that arrive by name or as untyped
// arguments. None of them raises: each has a defined answer for every input.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/object.hpp"

namespace rt {

// Float form: numbers as they are, true 1, false 0, a text the decimal number its leading
// characters spell (leading blanks skipped, "1e3" is 1000; 0 when they spell none), else 0.
double toFloat(const Value& v) noexcept;
// Integer form: an integer as it is, a float truncated toward zero (NaN 0, saturated at the
// 32-bit limits), true 1, false 0, a text the decimal integer its leading characters spell
// (leading blanks skipped, one sign allowed, saturated; 0 when they spell none), else 0.
int32_t toInt(const Value& v) noexcept;
// The same parsers over raw text.
double parseFloat(std::string_view s) noexcept;
int32_t parseInt(std::string_view s) noexcept;

// String form: null stays null, anything else becomes its text form.
Value toStringValue(const Value& v);
// Text form of any value, "null" for null: what messages and trace lines print.
std::string toText(const Value& v);
// Shortest text that reads back as the same double ("1", "1.5", "-0.1", "1e+21", "NaN").
std::string floatText(double d);

// Truth of an untyped argument: its integer form is not 0. So NaN, 0.5, "", "abc", null
// and every object are false; "1", 1, -1 and true are true. The one rule for every flag
// that arrives by name.
bool toBool(const Value& v) noexcept;
// Text for a text property or argument: null becomes the empty text, anything else its text
// form (unlike toText, which prints null as "null").
std::string toTextOrEmpty(const Value& v);
// Optional forms for arguments with a default: null (and an absent argument) gives no value,
// anything else its float, integer or truth form.
std::optional<double> toOptFloat(const Value& v) noexcept;
std::optional<int32_t> toOptInt(const Value& v) noexcept;
std::optional<bool> toOptBool(const Value& v) noexcept;
// Colour (0xAARRGGBB or 0xRRGGBB) of a value: colours arrive as integers (0xFFFFFFFF is -1)
// or as floats up to 2^32, which the integer form would saturate. A float in [0, 2^32) gives
// its truncated value; anything else its integer form, read as 32 unsigned bits.
uint32_t toColour(const Value& v) noexcept;

// Class conversion: the same object when it is a T (or derived from it), else null.
template <class T>
Ref<T> cast(const Value& v) noexcept {
    if (!v.isObject()) return nullptr;
    return Ref<T>(dynamic_cast<T*>(v.asObject()));
}

}  // namespace rt
