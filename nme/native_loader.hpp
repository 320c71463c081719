// native_loader.hpp: finding and holding the native half's table of entry points. The library
// is opened once, by absolute path from the executable's own directory, while statics
// initialise; what the entries do is the native half's (nme/native/nme_native.h).
#pragma once

#include <string>

#include "nme/native/nme_native.h"

namespace nme {

// The table loaded by loadNative(). Before that (or after a failed load) it raises an
// rt::Error saying the native library is not loaded.
const NmeNativeApi& native();
bool nativeLoaded() noexcept;

// Where the table is looked for: executableDir() + "/libnme_native.so"; empty when the
// executable's directory is unknown.
std::string nativeLibraryPath();

// Opens the library and checks its table (entry present, ABI and size as this framework was
// built against). Loading again after a success does nothing. On failure it raises an
// rt::Error whose message names the file, e.g.
// "cannot load the framework's native library /abs/dir/libnme_native.so: <reason>", the
// path named once.
void loadNative();

namespace testing {
// Loads from the given absolute path instead, forgetting any table loaded before; the same
// errors as loadNative(). For tests of the missing-library path.
void loadNativeFrom(const std::string& absolutePath);
// Forgets the loaded table (the library itself stays mapped, as libraries do here).
void unloadNative() noexcept;
}  // namespace testing

}  // namespace nme
