// native_loader.cpp: opening libnme_native.so beside the executable and checking its table.
// Nothing else in the framework touches the dynamic loader.
#include "nme/native_loader.hpp"

#include "platform/platform.hpp"
#include "runtime/error.hpp"

namespace nme {

namespace {
struct Loaded {
    platform::Library library;  // kept open for the life of the process
    const NmeNativeApi* api = nullptr;
};
Loaded& loaded() {
    static Loaded l;
    return l;
}

[[noreturn]] void fail(const std::string& path, const std::string& why) {
    throw rt::Error("cannot load the framework's native library " + path + ": " + why);
}

void loadFrom(const std::string& path) {
    if (path.empty()) throw rt::Error(std::string("cannot load the framework's native library: ") + platform::kNoExecutableDir);
    platform::Library lib = platform::Library::open(path);
    // The library's error names the path already: "<path>: <why>".
    if (!lib) throw rt::Error("cannot load the framework's native library " + (lib.error().empty() ? path : lib.error()));
    auto entry = reinterpret_cast<NmeNativeEntry>(lib.symbol(NME_NATIVE_ENTRY));
    if (!entry) fail(path, "it has no entry point " NME_NATIVE_ENTRY);
    const NmeNativeApi* api = entry(NME_NATIVE_ABI);
    if (!api || api->abi != NME_NATIVE_ABI)
        fail(path, "it does not speak version " + std::to_string(NME_NATIVE_ABI) + " of the native table");
    // A table shorter than ours would leave entries past its end unset.
    if (api->size < sizeof(NmeNativeApi))
        fail(path, "its table has " + std::to_string(api->size) + " bytes, " + std::to_string(sizeof(NmeNativeApi)) +
                       " expected");
    loaded().library = std::move(lib);
    loaded().api = api;
}
}  // namespace

const NmeNativeApi& native() {
    if (!loaded().api) throw rt::Error("the framework's native library is not loaded");
    return *loaded().api;
}

bool nativeLoaded() noexcept { return loaded().api != nullptr; }

std::string nativeLibraryPath() { return platform::resolveBesideExecutable(NME_NATIVE_LIBRARY); }

void loadNative() {
    if (loaded().api) return;
    loadFrom(nativeLibraryPath());
}

namespace testing {
void loadNativeFrom(const std::string& absolutePath) {
    loaded().api = nullptr;
    loadFrom(absolutePath);
}
void unloadNative() noexcept { loaded().api = nullptr; }
}  // namespace testing

}  // namespace nme
