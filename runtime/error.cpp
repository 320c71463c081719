// error.cpp: the model's exception and its standard messages.
#include "runtime/error.hpp"

#include "runtime/convert.hpp"

namespace rt {

Error::Error(Value v) : value_(std::move(v)), text_(toText(value_)) {}

void throwInvalidField(std::string_view name) { throw Error("Invalid field:" + std::string(name)); }
void throwNullFunction() { throw Error("Null Function Pointer"); }
void throwInvalidCast() { throw Error("Invalid Cast"); }

}  // namespace rt
