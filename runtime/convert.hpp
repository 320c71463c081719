// convert.hpp: the conversions applied to values that arrive by name or as untyped
// arguments. None of them raises: each has a defined answer for every input.
#pragma once

#include <cstdint>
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

// Class conversion: the same object when it is a T (or derived from it), else null.
template <class T>
Ref<T> cast(const Value& v) noexcept {
    if (!v.isObject()) return nullptr;
    return Ref<T>(dynamic_cast<T*>(v.asObject()));
}

}  // namespace rt
