// process.cpp: posix_spawn and waitpid polling for the window tests. No threads, no signal
// handlers: the test process polls its child, so it composes with GoogleTest and ASan.
#include "tests/window/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace zel::xtest {

std::string ExitStatus::describe() const {
    if (exited) return "exit code " + std::to_string(code);
    if (signal) return "killed by signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
    return "still running";
}

namespace {

std::string nameOf(const std::string& entry) {
    return entry.substr(0, entry.find('='));
}

// posix_spawn's helpers own resources that must be released on every path out of spawn().
struct SpawnAttrs {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    bool ok = false, attrOk = false;
    SpawnAttrs() {
        ok = posix_spawn_file_actions_init(&actions) == 0;
        attrOk = posix_spawnattr_init(&attr) == 0;
    }
    ~SpawnAttrs() {
        if (ok) posix_spawn_file_actions_destroy(&actions);
        if (attrOk) posix_spawnattr_destroy(&attr);
    }
};

}  // namespace

std::optional<Process> Process::spawn(const std::string& path, const SpawnOptions& options,
                                      std::string* error) {
    auto fail = [&](const std::string& why) -> std::optional<Process> {
        if (error) *error = "cannot start " + path + ": " + why;
        return std::nullopt;
    };
    if (path.empty()) return fail("empty path");
    if (access(path.c_str(), X_OK) != 0) return fail(std::strerror(errno));

    std::vector<std::string> argStore;
    argStore.push_back(path);
    argStore.insert(argStore.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv;
    for (auto& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);

    // Inherited entries first, minus those that an option replaces or removes, so the child
    // sees one value per name.
    std::vector<std::string> envStore;
    for (char** e = environ; e && *e; ++e) {
        std::string entry(*e);
        bool replaced = false;
        for (const auto& o : options.env)
            if (nameOf(o) == nameOf(entry)) replaced = true;
        for (const auto& name : options.unset)
            if (name == nameOf(entry)) replaced = true;
        if (!replaced) envStore.push_back(std::move(entry));
    }
    envStore.insert(envStore.end(), options.env.begin(), options.env.end());
    std::vector<char*> envp;
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);

    SpawnAttrs attrs;
    if (!attrs.ok || !attrs.attrOk) return fail("posix_spawn attribute set-up failed");
    constexpr int kCreate = O_WRONLY | O_CREAT | O_TRUNC;
    if (!options.outputPath.empty()) {
        if (posix_spawn_file_actions_addopen(&attrs.actions, 1, options.outputPath.c_str(), kCreate,
                                             0644) != 0 ||
            (options.errorPath.empty() &&
             posix_spawn_file_actions_adddup2(&attrs.actions, 1, 2) != 0))
            return fail("cannot redirect output to " + options.outputPath);
    }
    if (!options.errorPath.empty() &&
        posix_spawn_file_actions_addopen(&attrs.actions, 2, options.errorPath.c_str(), kCreate,
                                         0644) != 0)
        return fail("cannot redirect errors to " + options.errorPath);
    if (options.ownProcessGroup &&
        (posix_spawnattr_setpgroup(&attrs.attr, 0) != 0 ||
         posix_spawnattr_setflags(&attrs.attr, POSIX_SPAWN_SETPGROUP) != 0))
        return fail("cannot give it a process group of its own");
    if (!options.workingDirectory.empty() &&
        posix_spawn_file_actions_addchdir_np(&attrs.actions, options.workingDirectory.c_str()) != 0)
        return fail("cannot set working directory " + options.workingDirectory);

    pid_t pid = -1;
    int rc = posix_spawn(&pid, path.c_str(), &attrs.actions, &attrs.attr, argv.data(), envp.data());
    if (rc != 0) return fail(std::strerror(rc));
    return Process(pid, options.ownProcessGroup);
}

Process::Process(Process&& other) noexcept
    : pid_(other.pid_), group_(other.group_), status_(other.status_) {
    other.pid_ = -1;
}

Process& Process::operator=(Process&& other) noexcept {
    if (this != &other) {
        if (pid_ > 0 && !status_) waitOrKill(std::chrono::milliseconds(0));
        pid_ = other.pid_;
        group_ = other.group_;
        status_ = other.status_;
        other.pid_ = -1;
    }
    return *this;
}

Process::~Process() {
    if (pid_ > 0 && !status_) waitOrKill(std::chrono::milliseconds(0));
}

bool Process::poll() {
    if (status_) return true;
    if (pid_ <= 0) return false;
    if (group_) {
        // Whatever is left of the group goes with its leader, and must go before the leader
        // is reaped: until then the group's id cannot name anybody else's processes.
        siginfo_t info{};
        if (waitid(P_PID, id_t(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == pid_)
            kill(-pid_, SIGKILL);
    }
    int st = 0;
    pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == 0) return false;
    ExitStatus s;
    if (r == pid_) {
        if (WIFEXITED(st)) {
            s.exited = true;
            s.code = WEXITSTATUS(st);
        } else if (WIFSIGNALED(st)) {
            s.signal = WTERMSIG(st);
        }
    }
    // r < 0: someone else reaped it; report it as ended with an unknown status rather than
    // poll a pid that may already belong to another process.
    status_ = s;
    return true;
}

bool Process::running() {
    return pid_ > 0 && !poll();
}

std::optional<ExitStatus> Process::wait(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!poll()) {
        if (pid_ <= 0 || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status_;
}

ExitStatus Process::waitOrKill(std::chrono::milliseconds timeout, bool* timedOut) {
    if (timedOut) *timedOut = false;
    if (auto s = wait(timeout)) return *s;
    if (pid_ <= 0) return {};
    if (timedOut) *timedOut = true;
    killAll();
    // SIGKILL cannot be caught; the bound only covers a process stuck in the kernel.
    if (auto s = wait(std::chrono::milliseconds(5000))) return *s;
    return {};
}

void Process::sendSignal(int signal) {
    if (pid_ > 0 && !poll()) kill(group_ ? -pid_ : pid_, signal);
}

// Only while the leader is unreaped, for the reason poll() gives.
void Process::killAll() {
    if (pid_ <= 0 || status_) return;
    kill(group_ ? -pid_ : pid_, SIGKILL);
}

std::string readTextFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace zel::xtest
