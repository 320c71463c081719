// entry.hpp: the guarded process entry. Registration of every class, then every static
// initialiser, then the program's main, all inside one guarded block: an error escaping
// any of them ends in the "Error" box, and the process still exits with code 0.
#pragma once

#include <span>

namespace rt {

struct Module {
    const char* name;
    void (*registerClasses)();          // may be null
    void (*initStatics)();              // may be null
    void (*releaseStatics)() = nullptr;  // at the end, in reverse module order; may be null
};

// Phases are strict: no static initialiser runs before every module has registered.
void registerModules(std::span<const Module> modules);
void initModules(std::span<const Module> modules);

// Returns the exit code: always 0. After main (or the box), every module lets go of what its
// statics hold and the cycle collector frees what that leaves unreachable.
int runGuarded(std::span<const Module> modules, void (*main)());

}  // namespace rt
