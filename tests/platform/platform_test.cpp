// platform_test.cpp: the operating-system layer: paths beside the executable, libraries
// opened by absolute path only, the "Error" box's diversion and its stderr fallback, and
// the console. The box on a real display is left to the window tests.
// Index: [SECTION] Paths, [SECTION] Libraries, [SECTION] Library files checked before
//        loading, [SECTION] Error box, [SECTION] Console
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <elf.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace {

namespace fs = std::filesystem;

// The C library's absolute path as this process actually mapped it: no machine path is
// written into the test.
std::string mappedLibc() {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        auto slash = line.find('/');
        if (slash == std::string::npos) continue;
        std::string path = line.substr(slash);
        std::string base = fs::path(path).filename();
        if (base == "libc.so.6" || (base.rfind("libc-", 0) == 0 && base.find(".so") != std::string::npos)) return path;
    }
    return {};
}

// [SECTION] Paths
TEST(Paths, ExecutableDirIsAbsoluteWithoutTrailingSlash) {
    const std::string dir = platform::executableDir();
    EXPECT_EQ(dir, fs::canonical("/proc/self/exe").parent_path().string());
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.front(), '/');
    if (dir != "/") {
        EXPECT_NE(dir.back(), '/');
    }
}

TEST(Paths, ResolveBesideExecutable) {
    const std::string dir = platform::executableDir();
    struct Row {
        std::string in, want;
    };
    const std::vector<Row> rows = {
        {"img/tileset.png", dir + "/img/tileset.png"},
        {"libnative.so", dir + "/libnative.so"},
        {"../lib/x.so", dir + "/../lib/x.so"},
        {"./x", dir + "/./x"},
        {"/abs/path/x.so", "/abs/path/x.so"},
        {"/", "/"},
    };
    for (const Row& r : rows) EXPECT_EQ(platform::resolveBesideExecutable(r.in), r.want) << r.in;
}

// Without its own directory the program would read files from wherever it was started;
// an empty answer makes every caller say so instead.
TEST(Paths, AnUnknownExecutableDirResolvesNothingRelative) {
    platform::testing::overrideExecutableDir(std::string());
    EXPECT_EQ(platform::executableDir(), "");
    EXPECT_EQ(platform::resolveBesideExecutable("img/tileset.png"), "");
    EXPECT_EQ(platform::resolveBesideExecutable("/abs/x.so"), "/abs/x.so");
    platform::testing::overrideExecutableDir(std::string("/"));
    EXPECT_EQ(platform::resolveBesideExecutable("x.so"), "/x.so");
    platform::testing::overrideExecutableDir(std::nullopt);
    EXPECT_EQ(platform::executableDir(), fs::canonical("/proc/self/exe").parent_path().string());
}

// [SECTION] Libraries
TEST(Library, RefusesAnythingButAnAbsolutePath) {
    // A bare name would otherwise be searched for along the loader's path.
    for (const std::string p : {"", "libc.so.6", "libm.so.6", "./libx.so", "lib/x.so"}) {
        platform::Library lib = platform::Library::open(p);
        EXPECT_FALSE(lib) << '"' << p << '"';
        EXPECT_EQ(lib.symbol("getpid"), nullptr);
        EXPECT_NE(lib.error().find("absolute"), std::string::npos) << lib.error();
        EXPECT_NE(lib.error().find(p), std::string::npos) << "names the path: " << lib.error();
    }
}

TEST(Library, ReportsAMissingFile) {
    const std::string missing = platform::resolveBesideExecutable("no-such-library-here.so");
    platform::Library lib = platform::Library::open(missing);
    EXPECT_FALSE(lib);
    EXPECT_NE(lib.error().find("no-such-library-here.so"), std::string::npos) << lib.error();
    EXPECT_EQ(lib.symbol("anything"), nullptr);

    platform::Library notALibrary = platform::Library::open("/proc/self/maps");
    EXPECT_FALSE(notALibrary);
    EXPECT_FALSE(notALibrary.error().empty());
}

TEST(Library, FindsSymbolsInARealLibrary) {
    const std::string libc = mappedLibc();
    ASSERT_FALSE(libc.empty()) << "no C library in /proc/self/maps";
    platform::Library lib = platform::Library::open(libc);
    ASSERT_TRUE(lib) << lib.error();
    EXPECT_TRUE(lib.error().empty());
    auto pid = reinterpret_cast<pid_t (*)()>(lib.symbol("getpid"));
    ASSERT_NE(pid, nullptr);
    EXPECT_EQ(pid(), ::getpid());
    EXPECT_EQ(lib.symbol("zel_no_such_symbol"), nullptr);

    // Moving hands the library over; the one moved from is empty.
    platform::Library moved(std::move(lib));
    EXPECT_TRUE(moved);
    EXPECT_FALSE(lib);
    EXPECT_EQ(lib.symbol("getpid"), nullptr);
    platform::Library assigned;
    assigned = std::move(moved);
    EXPECT_TRUE(assigned);
    EXPECT_NE(assigned.symbol("getpid"), nullptr);
}

TEST(Library, EmptyLibraryAnswersNull) {
    platform::Library lib;
    EXPECT_FALSE(lib);
    EXPECT_EQ(lib.symbol("getpid"), nullptr);
}

// [SECTION] Library files checked before loading
// Each broken file is made from a real library, so the checks meet what a bad copy, a
// full disk or a library of another machine really looks like. Before the checks, the
// cut-short files killed the process with SIGBUS inside the loader.
class BrokenLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string libc = mappedLibc();
        ASSERT_FALSE(libc.empty());
        std::ifstream in(libc, std::ios::binary);
        real_.assign(std::istreambuf_iterator<char>(in), {});
        ASSERT_GT(real_.size(), 65536u);
        dir_ = ::testing::TempDir() + "broken-libs-" + std::to_string(::getpid());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string write(const std::string& name, const std::vector<char>& bytes) {
        const std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        return path;
    }
    std::vector<char> firstBytes(size_t n) const { return {real_.begin(), real_.begin() + std::ptrdiff_t(n)}; }
    template <class T>
    std::vector<char> patched(size_t offset, T value) const {
        std::vector<char> b = real_;
        std::memcpy(b.data() + offset, &value, sizeof value);
        return b;
    }

    std::vector<char> real_;
    std::string dir_;
};

TEST_F(BrokenLibrary, IsRefusedWithWhatIsWrongAndThePathOnce) {
    struct Case {
        std::string name;
        std::vector<char> bytes;
        std::string says;
    };
    const std::vector<Case> cases = {
        {"first-1000.so", firstBytes(1000), "cut short: 1000 bytes"},
        {"first-4096.so", firstBytes(4096), "cut short: 4096 bytes"},
        {"first-52.so", firstBytes(52), "cut short"},  // an ELF ident but no whole header
        {"empty.so", {}, "no ELF header"},
        {"text.so", {'h', 'e', 'l', 'l', 'o', '\n'}, "no ELF header"},
        {"aarch64.so", patched<uint16_t>(offsetof(Elf64_Ehdr, e_machine), EM_AARCH64), "built for AArch64"},
        {"riscv.so", patched<uint16_t>(offsetof(Elf64_Ehdr, e_machine), EM_RISCV), "built for RISC-V"},
        {"32-bit.so", patched<uint8_t>(EI_CLASS, ELFCLASS32), "built for 32-bit machines"},
        {"big-endian.so", patched<uint8_t>(EI_DATA, ELFDATA2MSB), "other byte order"},
        {"executable.so", patched<uint16_t>(offsetof(Elf64_Ehdr, e_type), ET_EXEC), "not a shared library"},
        {"headers-far.so", patched<uint64_t>(offsetof(Elf64_Ehdr, e_phoff), uint64_t(1) << 40), "cut short"},
        {"headers-wrap.so", patched<uint64_t>(offsetof(Elf64_Ehdr, e_phoff), ~uint64_t(0) - 8), "cut short"},
        {"no-headers.so", patched<uint16_t>(offsetof(Elf64_Ehdr, e_phnum), 0), "program headers"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write(c.name, c.bytes);
        platform::Library lib = platform::Library::open(path);
        EXPECT_FALSE(lib);
        const std::string& e = lib.error();
        EXPECT_EQ(e.rfind(path + ": ", 0), 0u) << e;
        EXPECT_NE(e.find(c.says), std::string::npos) << e;
        EXPECT_EQ(e.find(path, 1), std::string::npos) << "the path twice: " << e;
    }
    // The untouched copy passes the same checks and loads.
    const std::string whole = write("whole.so", real_);
    EXPECT_EQ(platform::checkSharedObject(whole), "");
    EXPECT_TRUE(platform::Library::open(whole)) << platform::Library::open(whole).error();
}

TEST_F(BrokenLibrary, MissingAndOddFilesAreNamedOnce) {
    const struct {
        std::string path, says;
    } cases[] = {
        {dir_ + "/absent.so", "no such file"},
        {dir_, "is a directory"},
        {"/dev/null", "not a regular file"},
    };
    for (const auto& c : cases) {
        platform::Library lib = platform::Library::open(c.path);
        EXPECT_FALSE(lib);
        EXPECT_EQ(lib.error(), c.path + ": " + c.says);
    }
}

// [SECTION] Error box
TEST(ErrorBoxText, WrapsLongLinesAtSpacesAndBetweenDirectories) {
    struct Row {
        std::string in;
        size_t columns;
        std::string want;
    };
    const std::vector<Row> rows = {
        {"short", 10, "short"},
        {"", 10, ""},
        {"exactly10!", 10, "exactly10!"},
        {"one two three four", 9, "one two\nthree\nfour"},
        {"cannot load /a/bb/ccc/dddd/x.so: gone", 12, "cannot load\n/a/bb/ccc/\ndddd/x.so:\ngone"},
        {"abcdefghijklmnop", 5, "abcde\nfghij\nklmno\np"},  // no break point: cut
        {"kept\nbreaks here", 20, "kept\nbreaks here"},
        {"a\n\nb", 3, "a\n\nb"},
        // Three two-byte characters in five columns: the cut falls before the third.
        {"\xc3\xa9\xc3\xa9\xc3\xa9", 5, "\xc3\xa9\xc3\xa9\n\xc3\xa9"},
    };
    for (const Row& r : rows) EXPECT_EQ(platform::wrapForBox(r.in, r.columns), r.want) << r.in;
    // Every line of a long message fits the box's width.
    const std::string path = "/" + std::string(300, 'd') + "/deeper/libnme_native.so";
    const std::string wrapped = platform::wrapForBox("cannot load the framework's native library " + path + ": no such file",
                                                     platform::kBoxColumns);
    std::istringstream lines(wrapped);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), platform::kBoxColumns) << line;
}

TEST(ErrorBox, GoesToTheHandlerWhileOneIsSet) {
    std::vector<std::string> got;
    platform::setErrorBoxHandler([&](std::string_view c, std::string_view t) {
        got.push_back(std::string(c) + "|" + std::string(t));
    });
    platform::errorBox("Error", "first");
    platform::errorBox("Error", std::string_view("with\0nul", 8));
    platform::setErrorBoxHandler({});
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], "Error|first");
    EXPECT_EQ(got[1], std::string("Error|with\0nul", 14));
}

// Run in a child: the box without a display must not need one, and must not touch the
// parent's environment.
void boxWithDisplay(const char* display, const char* text) {
    platform::setErrorBoxHandler({});
    ::unsetenv("WAYLAND_DISPLAY");
    if (display)
        ::setenv("DISPLAY", display, 1);
    else
        ::unsetenv("DISPLAY");
    platform::errorBox("Error", text);
    std::_Exit(0);
}

TEST(ErrorBoxDeathTest, WithoutDisplayWritesToStderr) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(boxWithDisplay(nullptr, "no display here"), ::testing::ExitedWithCode(0), "^Error: no display here\n$");
    EXPECT_EXIT(boxWithDisplay("", "empty display"), ::testing::ExitedWithCode(0), "^Error: empty display\n$");
}

// A display that is named but cannot be reached must still get the message out.
TEST(ErrorBoxDeathTest, UnreachableDisplayFallsBackToStderr) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(boxWithDisplay(":8765", "still said"), ::testing::ExitedWithCode(0), "Error: still said\n$");
}

// [SECTION] Console
// A reader that went away (a closed pipe) must cost the writer only the lines it misses.
void writeToAClosedPipe() {
    int fds[2];
    if (::pipe(fds) != 0) std::_Exit(3);
    ::close(fds[0]);
    std::FILE* out = ::fdopen(fds[1], "w");
    platform::consoleWrite(out, "first line\n");
    platform::consoleWrite(out, std::string(100000, 'x'));  // more than a pipe and a buffer hold
    if (::dup2(fds[1], STDOUT_FILENO) < 0) std::_Exit(4);
    platform::consoleWrite("to standard output\n");
    // SIGPIPE is neither left pending nor left blocked: a later real one still counts.
    sigset_t pending, mask;
    ::sigpending(&pending);
    ::pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    std::_Exit(sigismember(&pending, SIGPIPE) || sigismember(&mask, SIGPIPE) ? 5 : 0);
}

TEST(ConsoleDeathTest, AWriteToAClosedPipeIsDroppedWithoutSigpipe) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(writeToAClosedPipe(), ::testing::ExitedWithCode(0), "");
}

TEST(Console, WritesEveryByte) {
    ::testing::internal::CaptureStdout();
    platform::consoleWrite(std::string_view("a\0b\n", 4));
    platform::consoleWrite("");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), std::string("a\0b\n", 4));
}

}  // namespace
