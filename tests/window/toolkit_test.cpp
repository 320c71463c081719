// toolkit_test.cpp: the parts of the window-test toolkit that need no display: pixel
// measures, the PNG round trip and the process helper. The X11 side is checked against a
// real window in fixture_window_test.cpp.
#include "tests/window/process.hpp"
#include "tests/window/xclient.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

using namespace std::chrono_literals;
using zel::xtest::ExitStatus;
using zel::xtest::Image;
using zel::xtest::Process;
using zel::xtest::Rect;
using zel::xtest::SpawnOptions;

namespace {

SpawnOptions withArgs(std::vector<std::string> args) {
    SpawnOptions o;
    o.args = std::move(args);
    return o;
}

Image solid(int w, int h, uint32_t argb) {
    Image img;
    img.width = w;
    img.height = h;
    img.pixels.assign(size_t(w) * size_t(h), argb);
    return img;
}

}  // namespace

// [SECTION] Pixels

TEST(ImageMeasure, NonBlackFractionCountsOnlyTheClippedRegion) {
    Image img = solid(10, 10, 0xFF000000);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 10; ++x) img.pixels[size_t(y) * 10 + size_t(x)] = 0xFFFFFFFF;

    struct Case {
        const char* what;
        Rect region;
        double expected;
    };
    const Case cases[] = {
        {"whole image", {0, 0, 10, 10}, 0.5},
        {"lit half only", {0, 0, 10, 5}, 1.0},
        {"dark half only", {0, 5, 10, 5}, 0.0},
        // A region hanging off the edge is measured on what lies inside, not diluted by the
        // outside: the program's window can be smaller than the area a test asks about.
        {"overhanging bottom-right", {5, 5, 100, 100}, 0.0},
        {"overhanging top-left", {-5, -5, 10, 10}, 1.0},
        {"entirely outside", {20, 20, 5, 5}, 0.0},
        {"empty", {0, 0, 0, 0}, 0.0},
        {"negative size", {3, 3, -4, -4}, 0.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(nonBlackFraction(img, c.region), c.expected) << c.what;
    EXPECT_DOUBLE_EQ(nonBlackFraction(img), 0.5);
    EXPECT_DOUBLE_EQ(nonBlackFraction(Image{}), 0.0);
}

TEST(ImageMeasure, BlackToleratesDitherButNotColour) {
    EXPECT_TRUE(zel::xtest::isBlack(0xFF000000));
    EXPECT_TRUE(zel::xtest::isBlack(0xFF080808));
    EXPECT_FALSE(zel::xtest::isBlack(0xFF090000));  // one channel is enough to count as lit
    EXPECT_FALSE(zel::xtest::isBlack(0xFF000009));
    EXPECT_TRUE(zel::xtest::isBlack(0x00000000));   // alpha plays no part
}

TEST(ImageMeasure, AtAnswersZeroOutsideTheImage) {
    Image img = solid(2, 2, 0xFF123456);
    EXPECT_EQ(img.at(1, 1), 0xFF123456u);
    EXPECT_EQ(img.at(2, 0), 0u);
    EXPECT_EQ(img.at(0, -1), 0u);
}

// [SECTION] PNG

TEST(Png, RoundTripKeepsEveryChannelAndTheRowOrder) {
    Image img = solid(3, 2, 0xFF000000);
    img.pixels = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0x80FFFFFF, 0xFF010203, 0x00000000};
    std::string path = "toolkit_roundtrip.png", error;
    ASSERT_TRUE(savePng(img, path, &error)) << error;
    Image back = zel::xtest::loadPng(path, &error);
    ASSERT_FALSE(back.empty()) << error;
    EXPECT_EQ(back.width, 3);
    EXPECT_EQ(back.height, 2);
    EXPECT_EQ(back.pixels, img.pixels);
}

TEST(Png, RefusesWhatItCannotWrite) {
    std::string error;
    EXPECT_FALSE(savePng(Image{}, "never_written.png", &error));
    EXPECT_NE(error.find("empty"), std::string::npos) << error;

    // Dimensions that promise more pixels than the vector holds must not be read past.
    Image lying;
    lying.width = 100;
    lying.height = 100;
    lying.pixels.assign(10, 0);
    EXPECT_FALSE(savePng(lying, "never_written.png", &error));
    EXPECT_FALSE(std::filesystem::exists("never_written.png"));

    EXPECT_FALSE(savePng(solid(1, 1, 0), "no/such/dir/x.png", &error));
    EXPECT_NE(error.find("no/such/dir/x.png"), std::string::npos) << error;
}

TEST(Png, LoadOfAMissingOrBrokenFileIsEmpty) {
    std::string error;
    EXPECT_TRUE(zel::xtest::loadPng("missing.png", &error).empty());
    EXPECT_FALSE(error.empty());
    {
        FILE* f = std::fopen("broken.png", "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("not a png at all", f);
        std::fclose(f);
    }
    EXPECT_TRUE(zel::xtest::loadPng("broken.png", &error).empty());
}

// [SECTION] Processes

TEST(ProcessHelper, ReportsTheExitCode) {
    for (int code : {0, 1, 3, 255}) {
        std::string error;
        auto p = Process::spawn("/bin/sh", withArgs({"-c", "exit " + std::to_string(code)}), &error);
        ASSERT_TRUE(p) << error;
        auto s = p->wait(5s);
        ASSERT_TRUE(s) << "sh did not exit";
        EXPECT_TRUE(s->exited);
        EXPECT_EQ(s->code, code);
        EXPECT_EQ(s->success(), code == 0);
    }
}

TEST(ProcessHelper, ReportsDeathBySignal) {
    auto p = Process::spawn("/bin/sh", withArgs({"-c", "kill -SEGV $$"}));
    ASSERT_TRUE(p);
    auto s = p->wait(5s);
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->exited);
    EXPECT_EQ(s->signal, SIGSEGV);
    EXPECT_FALSE(s->success());
    EXPECT_NE(s->describe().find("signal 11"), std::string::npos) << s->describe();
}

TEST(ProcessHelper, KillsAProgramThatOutlivesTheDeadline) {
    auto p = Process::spawn("/bin/sleep", withArgs({"30"}));
    ASSERT_TRUE(p);
    EXPECT_FALSE(p->wait(100ms)) << "wait must leave a running process alone";
    EXPECT_TRUE(p->running());
    bool timedOut = false;
    ExitStatus s = p->waitOrKill(200ms, &timedOut);
    EXPECT_TRUE(timedOut);
    EXPECT_EQ(s.signal, SIGKILL);
    EXPECT_FALSE(p->running());
}

TEST(ProcessHelper, DroppingARunningProcessKillsIt) {
    pid_t pid = -1;
    {
        auto p = Process::spawn("/bin/sleep", withArgs({"30"}));
        ASSERT_TRUE(p);
        pid = p->pid();
    }
    // Reaped by the destructor: the pid no longer names our child.
    EXPECT_EQ(kill(pid, 0), -1);
}

TEST(ProcessHelper, PassesEnvironmentAndCapturesOutput) {
    const std::string out = "process_env_output.txt";
    SpawnOptions o = withArgs({"-c", "echo \"$ZEL_PROBE\"; echo to-stderr >&2"});
    o.env = {"ZEL_PROBE=first", "ZEL_PROBE=second"};
    o.outputPath = out;
    auto p = Process::spawn("/bin/sh", o);
    ASSERT_TRUE(p);
    ASSERT_TRUE(p->wait(5s));
    std::string text = zel::xtest::readTextFile(out);
    // The later override wins and the variable appears once, as a shell would set it.
    EXPECT_EQ(text, "second\nto-stderr\n");
}

TEST(ProcessHelper, KeepsStderrApartAndRemovesInheritedVariables) {
    const std::string out = "process_split_output.txt", err = "process_split_errors.txt";
    ASSERT_EQ(setenv("ZEL_PROBE_GONE", "inherited", 1), 0);
    SpawnOptions o = withArgs({"-c", "echo \"${ZEL_PROBE_GONE-removed}\"; echo to-stderr >&2"});
    o.unset = {"ZEL_PROBE_GONE"};
    o.outputPath = out;
    o.errorPath = err;
    auto p = Process::spawn("/bin/sh", o);
    unsetenv("ZEL_PROBE_GONE");
    ASSERT_TRUE(p);
    ASSERT_TRUE(p->wait(5s));
    // Removed, not set to empty: the shell's default applies only to an unset variable.
    EXPECT_EQ(zel::xtest::readTextFile(out), "removed\n");
    EXPECT_EQ(zel::xtest::readTextFile(err), "to-stderr\n");
}

namespace {

// Gone, or a zombie that nobody has reaped yet: either way no longer running.
bool ended(pid_t pid) {
    if (kill(pid, 0) != 0) return true;
    std::string stat = zel::xtest::readTextFile("/proc/" + std::to_string(pid) + "/stat");
    auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

}  // namespace

TEST(ProcessHelper, OwnProcessGroupTakesForkedHelpersAlong) {
    // A helper forked into the background, as SDL's message box is, must not outlive its
    // parent, whether the parent ends by itself or is killed at a deadline.
    struct Case {
        const char* what;
        const char* script;
        bool killAtDeadline;
    };
    const Case cases[] = {
        {"parent exits", "sleep 30 & echo $!; exit 0", false},
        {"parent killed", "sleep 30 & echo $!; exec sleep 30", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = "process_group_output.txt";
        std::remove(out.c_str());
        SpawnOptions o = withArgs({"-c", c.script});
        o.outputPath = out;
        o.ownProcessGroup = true;
        auto p = Process::spawn("/bin/sh", o);
        ASSERT_TRUE(p);
        pid_t helper = 0;
        ASSERT_TRUE(zel::xtest::waitUntil(
            [&] { return (helper = std::atoi(zel::xtest::readTextFile(out).c_str())) > 0; }, 5s));
        if (c.killAtDeadline) {
            bool timedOut = false;
            p->waitOrKill(300ms, &timedOut);
            EXPECT_TRUE(timedOut);
        } else {
            auto s = p->wait(5s);
            ASSERT_TRUE(s);
            EXPECT_TRUE(s->success()) << s->describe();
        }
        EXPECT_TRUE(zel::xtest::waitUntil([&] { return ended(helper); }, 2s))
            << "the helper " << helper << " outlived its parent";
        if (!ended(helper)) kill(helper, SIGKILL);
    }
}

TEST(ProcessHelper, WorkingDirectoryApplies) {
    const std::string out = std::filesystem::absolute("process_cwd_output.txt");
    SpawnOptions o;
    o.outputPath = out;
    o.workingDirectory = "/";
    auto p = Process::spawn("/bin/pwd", o);
    ASSERT_TRUE(p);
    ASSERT_TRUE(p->wait(5s));
    EXPECT_EQ(zel::xtest::readTextFile(out), "/\n");
}

TEST(ProcessHelper, UnstartableProgramsAreErrorsNotCrashes) {
    struct Case {
        const char* what;
        std::string path;
        SpawnOptions options;
    };
    SpawnOptions badDir;
    badDir.workingDirectory = "/no/such/dir";
    const Case cases[] = {
        {"empty path", "", {}},
        {"missing program", "/no/such/program", {}},
        {"not executable", "not_executable", {}},
        {"bad working directory", "/bin/true", badDir},
    };
    {
        FILE* f = std::fopen("not_executable", "wb");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
        std::filesystem::permissions("not_executable", std::filesystem::perms::owner_read |
                                                           std::filesystem::perms::owner_write);
    }
    for (const Case& c : cases) {
        std::string error;
        auto p = Process::spawn(c.path, c.options, &error);
        if (p) {
            // glibc may report a failed chdir only as the child's exit (127).
            auto s = p->wait(5s);
            ASSERT_TRUE(s) << c.what;
            EXPECT_FALSE(s->success()) << c.what;
        } else {
            EXPECT_NE(error.find("cannot start"), std::string::npos) << c.what << ": " << error;
        }
    }
}
