// platform_test.cpp: the operating-system layer: paths beside the executable, libraries
// opened by absolute path only, the "Error" box's diversion and its stderr fallback, and
// the console. The box on a real display is left to the window tests.
// Index: [SECTION] Paths, [SECTION] Libraries, [SECTION] Error box, [SECTION] Console
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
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

// [SECTION] Error box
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
TEST(Console, WritesEveryByte) {
    ::testing::internal::CaptureStdout();
    platform::consoleWrite(std::string_view("a\0b\n", 4));
    platform::consoleWrite("");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), std::string("a\0b\n", 4));
}

}  // namespace
