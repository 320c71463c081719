// forgotten_rt_class.cpp: must NOT compile. A class registered without its own RT_CLASS
// would register as its base; the builder refuses it. Checked by the suite's CMakeLists.txt.
#include "runtime/runtime.hpp"

namespace {
class Base : public rt::Object {
    RT_CLASS(Base)
};
class Forgetful : public Base {};  // no RT_CLASS(Forgetful)

[[maybe_unused]] void registerForgetful() { rt::ClassBuilder<Forgetful>("Forgetful", "Forgetful", nullptr).done(); }
}  // namespace
