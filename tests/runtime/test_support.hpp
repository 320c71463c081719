// test_support.hpp: small helpers shared by the runtime suite: readable failure output for
// values, and by-name access on the const class objects the registry hands out.
#pragma once

#include <ostream>

#include "runtime/runtime.hpp"

namespace rt {
// Found by GoogleTest through argument lookup: failures print "1.5", not sixteen bytes.
inline void PrintTo(const Value& v, std::ostream* os) {
    *os << (v.isString() ? "\"" + toText(v) + "\"" : toText(v));
}
}  // namespace rt

namespace rt_test {
// The registry answers classes as const, while access by name on a class object is not.
inline rt::Class& byName(const rt::Class& c) { return const_cast<rt::Class&>(c); }
}  // namespace rt_test
