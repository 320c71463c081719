// process.hpp: starting a program under test and waiting for its end with a deadline
// (posix_spawn, waitpid). What the program shows is xclient.hpp's to look at.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace zel::xtest {

struct ExitStatus {
    bool exited = false;  // ended through exit(): `code` holds its code
    int code = -1;
    int signal = 0;       // ended by this signal when not `exited`

    bool success() const { return exited && code == 0; }
    std::string describe() const;  // "exit code 0", "killed by signal 11 (Segmentation fault)"
};

struct SpawnOptions {
    std::vector<std::string> args;  // after argv[0], which is the program path
    std::vector<std::string> env;   // "NAME=value" entries added to, or replacing, the inherited ones
    std::vector<std::string> unset; // names removed from the inherited environment
    std::string outputPath;         // when set, stdout (and stderr, unless errorPath) goes here
    std::string errorPath;          // when set, stderr goes to this file on its own (truncated)
    std::string workingDirectory;   // when set, the child starts there
    // The child leads a process group of its own; kills reach the whole group, and what is
    // left of the group when the leader ends is killed then. For programs that fork helpers
    // (SDL's X11 message box does) that would otherwise outlive their parent and leave their
    // windows on the display.
    bool ownProcessGroup = false;
};

// A started child process. Dropping one that is still running kills it, so a failed test
// never leaves a program behind on the shared display.
class Process {
public:
    // Null, with a reason in `error` when given, when the program cannot be started
    // (missing, not executable, bad working directory).
    static std::optional<Process> spawn(const std::string& path, const SpawnOptions& options = {},
                                        std::string* error = nullptr);

    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process();

    pid_t pid() const { return pid_; }
    bool running();

    // The exit status once the process has ended, polling until `timeout`; null when it is
    // still running then (it is left running: see waitOrKill).
    std::optional<ExitStatus> wait(std::chrono::milliseconds timeout);

    // As wait(), but a process still running at the deadline is killed (SIGKILL) and reaped;
    // `timedOut` tells the two cases apart.
    ExitStatus waitOrKill(std::chrono::milliseconds timeout, bool* timedOut = nullptr);

    // Sends `signal` if the process has not been reaped yet (to its group when it has one).
    void sendSignal(int signal);

private:
    Process(pid_t pid, bool group) : pid_(pid), group_(group) {}
    bool poll();  // reaps without blocking; true once the status is known
    void killAll();
    pid_t pid_ = -1;
    bool group_ = false;
    std::optional<ExitStatus> status_;
};

// The whole content of a text file, or an empty string when it cannot be read. For showing a
// child's output when a test fails.
std::string readTextFile(const std::string& path);

}  // namespace zel::xtest
