// errors.hpp: what the suites share for checking raised errors by their message.
#pragma once

#include <string>

#include "runtime/error.hpp"

namespace testsupport {

// The message of the rt::Error that f raises, or "" when it raises none.
template <class F>
std::string errorOf(F&& f) {
    try {
        f();
    } catch (const rt::Error& e) {
        return e.what();
    }
    return "";
}

}  // namespace testsupport
