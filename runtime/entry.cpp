// entry.cpp: the guarded block around registration, static initialisation and main.
#include "runtime/entry.hpp"

#include <exception>
#include <string>

#include "platform/platform.hpp"
#include "runtime/collector.hpp"
#include "runtime/error.hpp"
#include "runtime/object.hpp"

namespace rt {

void registerModules(std::span<const Module> modules) {
    registerRuntimeClasses();
    for (const Module& m : modules)
        if (m.registerClasses) m.registerClasses();
}

void initModules(std::span<const Module> modules) {
    for (const Module& m : modules)
        if (m.initStatics) m.initStatics();
}

namespace {
void releaseStatics(std::span<const Module> modules) noexcept {
    for (auto it = modules.rbegin(); it != modules.rend(); ++it)
        if (it->releaseStatics) it->releaseStatics();
}
}  // namespace

int runGuarded(std::span<const Module> modules, void (*main)()) {
    std::string failure;
    bool released = false;
    try {
        registerModules(modules);
        initModules(modules);
        main();
        released = true;
        releaseStatics(modules);
        // The last collection can fail too (a class that miscounts its references): that
        // is a failure of the program like any other, for the box.
        collectCycles();
        return 0;
    } catch (const Error& e) {
        failure = e.what();
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
        failure = "unknown error";
    }
    platform::errorBox("Error", failure);
    if (!released) releaseStatics(modules);
    // The box shows the first failure; a collector failing again here (the same class, with
    // the same candidates) has nothing new to say.
    try {
        collectCycles();
    } catch (...) {
    }
    return 0;
}

}  // namespace rt
