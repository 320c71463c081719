// platform.cpp: the POSIX and SDL stand-ins for the services platform.hpp names.
//
// Index of this file
// [SECTION] Error box
// [SECTION] Console
// [SECTION] Files
// [SECTION] Shared-object checks
// [SECTION] Libraries
#include "platform/platform.hpp"

#include <SDL.h>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdio_ext.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace platform {

// [SECTION] Error box ----------------------------------------------------------------

namespace {
ErrorBoxHandler& handler() {
    static ErrorBoxHandler h;
    return h;
}

// SDL shows its box from a child process that it forks, and waits for it. Killed while
// waiting, this process would leave that child, and its box, on the screen; the child is
// not ours to change, so a fork handler tells it to die with us. A parent that died
// before the request took effect is seen as a changed parent id.
std::atomic<pid_t> gBoxParent{0};

void boxChildDiesWithParent() {
    const pid_t parent = gBoxParent.load();
    if (parent == 0) return;
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(0);
}

bool showSdlBox(const std::string& caption, const std::string& text) {
    static std::once_flag once;
    std::call_once(once, [] { ::pthread_atfork(nullptr, nullptr, boxChildDiesWithParent); });
    // No icon flag, no parent window: a plain box with one OK button.
    SDL_MessageBoxButtonData ok{SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "OK"};
    SDL_MessageBoxData box{};
    box.flags = 0;
    box.window = nullptr;
    box.title = caption.c_str();
    box.message = text.c_str();
    box.numbuttons = 1;
    box.buttons = &ok;
    int pressed = -1;
    gBoxParent.store(::getpid());
    const bool shown = SDL_ShowMessageBox(&box, &pressed) == 0;
    gBoxParent.store(0);
    return shown;
}

bool utf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
}  // namespace

void setErrorBoxHandler(ErrorBoxHandler h) { handler() = std::move(h); }

std::string wrapForBox(std::string_view text, size_t columns) {
    if (columns == 0) columns = 1;
    std::string out;
    out.reserve(text.size() + text.size() / columns + 1);
    size_t start = 0;
    while (start <= text.size()) {
        size_t nl = text.find('\n', start);
        std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        while (line.size() > columns) {
            // The last space (dropped) or slash (kept, ending the line) that leaves the
            // line within bounds; a path breaks between its directories.
            size_t cut = 0, next = 0;
            for (size_t i = columns; i > 0; --i) {
                if (line[i] == ' ') {
                    cut = i;
                    next = i + 1;
                    break;
                }
                if (line[i - 1] == '/') {
                    cut = next = i;
                    break;
                }
            }
            if (cut == 0) {  // one word longer than a line: cut it, but not inside a character
                cut = columns;
                while (cut > 1 && utf8Continuation(line[cut])) --cut;
                next = cut;
            }
            out.append(line.substr(0, cut));
            out.push_back('\n');
            line.remove_prefix(next);
        }
        out.append(line);
        if (nl == std::string_view::npos) break;
        out.push_back('\n');
        start = nl + 1;
    }
    return out;
}

void errorBox(std::string_view caption, std::string_view text) {
    if (handler()) {
        handler()(caption, text);
        return;
    }
    std::string cap(caption), msg(text);
    // The box grows with its longest line and SDL never wraps: a long path would push
    // both ends of the text off the screen.
    // Whether there is a display is SDL's to find out: without one the box fails and the
    // text goes to stderr instead.
    if (showSdlBox(cap, wrapForBox(msg, kBoxColumns))) return;
    std::fprintf(stderr, "%s: %s\n", cap.c_str(), msg.c_str());
    std::fflush(stderr);
}

// [SECTION] Console ------------------------------------------------------------------

void consoleWrite(std::string_view text) { consoleWrite(stdout, text); }

void consoleWrite(std::FILE* to, std::string_view text) {
    if (!to) return;
    // A reader that went away must not take the program with it: SIGPIPE is held back
    // for this one write, and the one the write raised is taken back off the thread.
    sigset_t pipeOnly, old, pending;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipeOnly, &old);
    sigemptyset(&pending);
    ::sigpending(&pending);
    const bool pipeWasPending = sigismember(&pending, SIGPIPE) == 1;

    bool ok = text.empty() || std::fwrite(text.data(), 1, text.size(), to) == text.size();
    ok = std::fflush(to) == 0 && ok;
    if (!ok) {
        __fpurge(to);  // what could not be written is dropped, not retried with the next line
        std::clearerr(to);
        if (!pipeWasPending) {
            const timespec now{0, 0};
            while (::sigtimedwait(&pipeOnly, nullptr, &now) == SIGPIPE) {
            }
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

// [SECTION] Files --------------------------------------------------------------------

namespace {
std::optional<std::string>& dirOverride() {
    static std::optional<std::string> d;
    return d;
}
}  // namespace

std::string executableDir() {
    if (dirOverride()) return *dirOverride();
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    std::string p(buf, static_cast<size_t>(n));
    const auto slash = p.rfind('/');
    if (p.front() != '/' || slash == std::string::npos) return {};
    return p.substr(0, slash == 0 ? 1 : slash);
}

std::string resolveBesideExecutable(std::string_view path) {
    if (!path.empty() && path.front() == '/') return std::string(path);
    const std::string dir = executableDir();
    if (dir.empty()) return {};
    return (dir == "/" ? std::string() : dir) + "/" + std::string(path);
}

namespace testing {
void overrideExecutableDir(std::optional<std::string> dir) { dirOverride() = std::move(dir); }
}  // namespace testing

// [SECTION] Shared-object checks -----------------------------------------------------

namespace {

#if UINTPTR_MAX > 0xFFFFFFFFu
using Ehdr = Elf64_Ehdr;
using Phdr = Elf64_Phdr;
constexpr unsigned char kClass = ELFCLASS64;
#else
using Ehdr = Elf32_Ehdr;
using Phdr = Elf32_Phdr;
constexpr unsigned char kClass = ELFCLASS32;
#endif
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned char kByteOrder = ELFDATA2LSB;
#else
constexpr unsigned char kByteOrder = ELFDATA2MSB;
#endif
#if defined(__x86_64__)
constexpr unsigned kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kMachine = EM_AARCH64;
#elif defined(__i386__)
constexpr unsigned kMachine = EM_386;
#elif defined(__arm__)
constexpr unsigned kMachine = EM_ARM;
#elif defined(__riscv)
constexpr unsigned kMachine = EM_RISCV;
#elif defined(__powerpc64__)
constexpr unsigned kMachine = EM_PPC64;
#elif defined(__s390x__)
constexpr unsigned kMachine = EM_S390;
#else
constexpr unsigned kMachine = EM_NONE;  // unknown here: the loader alone decides
#endif

std::string machineName(unsigned m) {
    switch (m) {
    case EM_X86_64: return "x86-64";
    case EM_AARCH64: return "AArch64";
    case EM_386: return "32-bit x86";
    case EM_ARM: return "32-bit ARM";
    case EM_RISCV: return "RISC-V";
    case EM_PPC64: return "64-bit PowerPC";
    case EM_S390: return "S/390";
    default: return "ELF machine " + std::to_string(m);
    }
}

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

bool readAt(int fd, void* dst, size_t n, uint64_t at) {
    auto* p = static_cast<char*>(dst);
    while (n > 0) {
        const ssize_t got = ::pread(fd, p, n, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        p += got;
        n -= static_cast<size_t>(got);
        at += static_cast<uint64_t>(got);
    }
    return true;
}

// The end of a table of `count` entries of `size` bytes at `offset`, or UINT64_MAX when
// that cannot even be written down.
uint64_t tableEnd(uint64_t offset, uint64_t count, uint64_t size) {
    const uint64_t bytes = count * size;  // both at most 16 bits wide
    return offset > UINT64_MAX - bytes ? UINT64_MAX : offset + bytes;
}

}  // namespace

std::string checkSharedObject(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return errno == ENOENT ? "no such file" : std::strerror(errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::strerror(errno);
    if (S_ISDIR(st.st_mode)) return "is a directory";
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    const uint64_t size = static_cast<uint64_t>(st.st_size);

    unsigned char ident[EI_NIDENT] = {};
    if (size < EI_NIDENT || !readAt(fd, ident, EI_NIDENT, 0) || std::memcmp(ident, ELFMAG, SELFMAG) != 0)
        return format("not a shared library (no ELF header in its %llu bytes)", static_cast<unsigned long long>(size));
    if (ident[EI_CLASS] != kClass)
        return format("built for %s-bit machines, this program is %d-bit", ident[EI_CLASS] == ELFCLASS32 ? "32"
                                                                          : ident[EI_CLASS] == ELFCLASS64 ? "64"
                                                                                                          : "other",
                      int(sizeof(void*) * 8));
    if (ident[EI_DATA] != kByteOrder) return "built for machines of the other byte order";

    Ehdr eh{};
    if (size < sizeof eh || !readAt(fd, &eh, sizeof eh, 0))
        return format("cut short: %llu bytes, less than an ELF header", static_cast<unsigned long long>(size));
    if (eh.e_type != ET_DYN) return format("not a shared library (ELF type %u)", unsigned(eh.e_type));
    if (kMachine != EM_NONE && eh.e_machine != kMachine)
        return "built for " + machineName(eh.e_machine) + ", this program runs on " + machineName(kMachine);
    if (eh.e_phnum == 0 || eh.e_phentsize != sizeof(Phdr)) return "its program headers are missing or malformed";

    const uint64_t headersEnd = tableEnd(eh.e_phoff, eh.e_phnum, eh.e_phentsize);
    uint64_t need = headersEnd;
    if (eh.e_shoff != 0) need = std::max(need, tableEnd(eh.e_shoff, eh.e_shnum, eh.e_shentsize));
    bool loadable = false;
    if (headersEnd <= size) {
        for (unsigned i = 0; i < eh.e_phnum; ++i) {
            Phdr ph{};
            if (!readAt(fd, &ph, sizeof ph, eh.e_phoff + uint64_t(i) * sizeof ph)) return "cannot read its program headers";
            if (ph.p_type == PT_LOAD) loadable = true;
            if (ph.p_filesz == 0) continue;
            need = std::max(need, ph.p_offset > UINT64_MAX - ph.p_filesz ? UINT64_MAX : ph.p_offset + ph.p_filesz);
        }
    }
    // Mapping a segment that runs past the end of the file succeeds, and touching it then
    // faults (SIGBUS) inside the loader, before any message could be written.
    if (need > size)
        return format("cut short: %llu bytes, but its headers and segments need %llu",
                      static_cast<unsigned long long>(size), static_cast<unsigned long long>(need));
    if (!loadable) return "not a shared library (no loadable segment)";
    return {};
}

// [SECTION] Libraries ----------------------------------------------------------------

Library Library::open(const std::string& absolutePath) {
    Library lib;
    if (absolutePath.empty() || absolutePath.front() != '/') {
        lib.error_ = "not an absolute path: \"" + absolutePath + "\"";
        return lib;
    }
    if (std::string why = checkSharedObject(absolutePath); !why.empty()) {
        lib.error_ = absolutePath + ": " + why;
        return lib;
    }
    lib.handle_ = ::dlopen(absolutePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib.handle_) {
        const char* e = ::dlerror();
        std::string why = e ? e : "the dynamic loader refused it";
        // The loader's text starts with the path already; it is named once.
        if (why.rfind(absolutePath + ": ", 0) == 0) why.erase(0, absolutePath.size() + 2);
        lib.error_ = absolutePath + ": " + why;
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
