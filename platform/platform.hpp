// platform.hpp: what the process entry needs of the operating system: the "Error" box,
// the console, the executable's own directory, and loading a library by absolute path to
// find its entry points. Nothing here knows the object model or the framework.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace platform {

// [SECTION] Error box
// Shows a modal box captioned `caption` with `text`, one OK button, no icon and no owner
// window, and returns when it is dismissed. Without a display the text goes to standard
// error instead. Tests may divert the box to a handler of their own.
void errorBox(std::string_view caption, std::string_view text);
using ErrorBoxHandler = std::function<void(std::string_view caption, std::string_view text)>;
void setErrorBoxHandler(ErrorBoxHandler h);  // empty handler: the real box again

// [SECTION] Console
// Writes to the console the program was started from (standard output), unbuffered per call.
void consoleWrite(std::string_view text);

// [SECTION] Files and libraries
// The directory holding the running executable, absolute, without a trailing slash.
std::string executableDir();
// Resolves a relative path against executableDir(); an absolute path is answered as it is.
std::string resolveBesideExecutable(std::string_view path);

class Library {
public:
    // Opens the library at an absolute path (never searched for). Empty on failure, with
    // error() telling why.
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

}  // namespace platform
