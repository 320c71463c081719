// platform.hpp: what the process entry needs of the operating system: the "Error" box,
// the console, the executable's own directory, and loading a library by absolute path to
// find its entry points. Nothing here knows the object model or the framework.
//
// Index: [SECTION] Error box, [SECTION] Console,
//        [SECTION] Files and libraries, [SECTION] Testing hooks
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// [SECTION] Error box
// Shows a modal box captioned `caption` with `text`, one OK button, no icon and no owner
// window, and returns when it is dismissed. Long lines are wrapped so the box fits on a
// screen; the box ends with this process if the process is killed while it is shown.
// Without a display the text goes to standard error instead, unwrapped. Tests may divert
// the box to a handler of their own.
void errorBox(std::string_view caption, std::string_view text);
using ErrorBoxHandler = std::function<void(std::string_view caption, std::string_view text)>;
void setErrorBoxHandler(ErrorBoxHandler h);  // empty handler: the real box again
// The text as the box shows it: lines broken at spaces or after a '/' to at most
// `columns` characters (a word longer than that is cut), existing line breaks kept.
std::string wrapForBox(std::string_view text, size_t columns);
constexpr size_t kBoxColumns = 64;

// [SECTION] Console
// Writes to the console the program was started from (standard output), or to `to`,
// flushed per call. A write that fails (a closed pipe, a full disk) is dropped: it never
// raises SIGPIPE or ends the process.
void consoleWrite(std::string_view text);
void consoleWrite(std::FILE* to, std::string_view text);

// [SECTION] Files and libraries
// The directory holding the running executable, absolute, without a trailing slash; empty
// when the system cannot say where the executable is.
std::string executableDir();
// Resolves a relative path against executableDir(); an absolute path is answered as it
// is. Empty for a relative path when executableDir() is unknown.
std::string resolveBesideExecutable(std::string_view path);
// The reason a relative path cannot be resolved, for messages.
constexpr const char* kNoExecutableDir = "the program's own directory cannot be found";

class Library {
public:
    // Opens the library at an absolute path (never searched for). Before the dynamic
    // loader sees it, the file is checked: a regular file, an ELF shared object of this
    // process's class, byte order and machine, whose headers and loadable segments lie
    // within the file (a cut-short file would otherwise fault when mapped). Empty on
    // failure, with error() saying "<path>: <why>" (the path once).
    static Library open(const std::string& absolutePath);
    Library() = default;
    Library(Library&& o) noexcept;
    Library& operator=(Library&& o) noexcept;
    Library(const Library&) = delete;
    ~Library();  // libraries stay loaded for the life of the process: closing one is not done

    explicit operator bool() const { return handle_ != nullptr; }
    void* symbol(const char* name) const;  // null when absent
    const std::string& error() const { return error_; }

private:
    void* handle_ = nullptr;
    std::string error_;
};

// Why the file at `path` cannot be a shared library for this process, or empty when it
// may be one. What Library::open checks before it loads anything.
std::string checkSharedObject(const std::string& path);

// [SECTION] Testing hooks
namespace testing {
// Makes executableDir() answer `dir` (empty: unknown) until reset with std::nullopt.
void overrideExecutableDir(std::optional<std::string> dir);
}  // namespace testing

}  // namespace platform
