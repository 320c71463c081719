// platform.cpp: the POSIX and SDL stand-ins for the services platform.hpp names.
#include "platform/platform.hpp"

#include <SDL.h>
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace platform {

namespace {
ErrorBoxHandler& handler() {
    static ErrorBoxHandler h;
    return h;
}
bool haveDisplay() {
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}
}  // namespace

void setErrorBoxHandler(ErrorBoxHandler h) { handler() = std::move(h); }

void errorBox(std::string_view caption, std::string_view text) {
    if (handler()) {
        handler()(caption, text);
        return;
    }
    std::string cap(caption), msg(text);
    if (haveDisplay()) {
        // No icon flag, no parent window: a plain box with one OK button.
        SDL_MessageBoxButtonData ok{SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "OK"};
        SDL_MessageBoxData box{};
        box.flags = 0;
        box.window = nullptr;
        box.title = cap.c_str();
        box.message = msg.c_str();
        box.numbuttons = 1;
        box.buttons = &ok;
        int pressed = -1;
        if (SDL_ShowMessageBox(&box, &pressed) == 0) return;
    }
    std::fprintf(stderr, "%s: %s\n", cap.c_str(), msg.c_str());
    std::fflush(stderr);
}

void consoleWrite(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

std::string executableDir() {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    std::string p(buf, static_cast<size_t>(n));
    auto slash = p.rfind('/');
    return slash == std::string::npos ? std::string(".") : p.substr(0, slash == 0 ? 1 : slash);
}

std::string resolveBesideExecutable(std::string_view path) {
    if (!path.empty() && path.front() == '/') return std::string(path);
    return executableDir() + "/" + std::string(path);
}

Library Library::open(const std::string& absolutePath) {
    Library lib;
    if (absolutePath.empty() || absolutePath.front() != '/') {
        lib.error_ = "not an absolute path: " + absolutePath;
        return lib;
    }
    lib.handle_ = ::dlopen(absolutePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib.handle_) {
        const char* e = ::dlerror();
        lib.error_ = e ? e : ("cannot load " + absolutePath);
    }
    return lib;
}

Library::Library(Library&& o) noexcept : handle_(o.handle_), error_(std::move(o.error_)) { o.handle_ = nullptr; }
Library& Library::operator=(Library&& o) noexcept {
    handle_ = o.handle_;
    error_ = std::move(o.error_);
    o.handle_ = nullptr;
    return *this;
}
Library::~Library() = default;

void* Library::symbol(const char* name) const { return handle_ ? ::dlsym(handle_, name) : nullptr; }

}  // namespace platform
