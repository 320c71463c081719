// x11_errors.hpp: what becomes of the X server's complaints while the window is open.
// Xlib's own handlers end the process with exit code 1; these turn an X error into one the
// frame loop can report, and a lost connection into a message and exit code 0.
// Private to libnme_native.so; window.cpp is the only caller.
#pragma once

namespace nme::native::detail {

// Installs the handlers, replacing whatever was installed before (SDL's included). Call it
// before the video subsystem starts (SDL restores what it found when it stops) and again
// once it is up; without an X connection the handlers are never called.
void installX11ErrorHandlers();

// The first X error since the handlers went in, as a sentence worded from the error ("the X
// server refused a request: BadAlloc ..."), or null when there was none. Cleared by
// clearX11Error().
const char* x11Error();
void clearX11Error();

}  // namespace nme::native::detail
