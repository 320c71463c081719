// error.hpp: the exception every failure of the object model travels as. It carries a
// value (usually the message string); its text is that value's string form.
#pragma once

#include <exception>
#include <string>

#include "runtime/value.hpp"

namespace rt {

class Error : public std::exception {
public:
    explicit Error(Value v);
    explicit Error(std::string message) : Error(Value(message)) {}
    explicit Error(const char* message) : Error(Value(message)) {}
    const Value& value() const noexcept { return value_; }
    const char* what() const noexcept override { return text_.c_str(); }

private:
    Value value_;
    std::string text_;
};

// The messages the model itself raises.
[[noreturn]] void throwInvalidField(std::string_view name);  // "Invalid field:<name>"
[[noreturn]] void throwNullFunction();                       // "Null Function Pointer"
[[noreturn]] void throwInvalidCast();                        // "Invalid Cast"

}  // namespace rt
