// program.cpp: the process entry. Everything runs inside the guarded block: registration,
// static initialisation, then ApplicationMain.main; any error ends in the "Error" box and
// the exit code is 0 either way.
#include "app/application_main.hpp"
#include "app/module.hpp"
#include "runtime/entry.hpp"

int main() { return rt::runGuarded(app::programModules(), &app::ApplicationMain::main); }
