// entry_test.cpp: the guarded process entry: the order of its three phases across modules,
// and an error escaping any phase ending in the "Error" box with exit code 0. The box is
// diverted to a handler; the real box and its fallback are platform_test's.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "runtime/entry.hpp"
#include "runtime/runtime.hpp"
#include "tests/runtime/test_support.hpp"

namespace {

using rt::Value;
using Events = std::vector<std::string>;

// Never registered: using its class object is a start-up error.
class Unregistered final : public rt::Object {
    RT_CLASS(Unregistered)
};
// Registered under a name the runtime already uses.
class Impostor final : public rt::Object {
    RT_CLASS(Impostor)
public:
    Impostor() = default;
    explicit Impostor(rt::BlankTag) {}
};

// Registered only by the second module: the first module's initialiser must see it.
class Late final : public rt::Object {
    RT_CLASS(Late)
public:
    Late() = default;
    explicit Late(rt::BlankTag) {}
};

// Names its one reference twice: the program's last collection finds the miscount.
class Miscounter final : public rt::Object {
    RT_CLASS(Miscounter)
public:
    Miscounter() = default;
    explicit Miscounter(rt::BlankTag) {}
    void references(rt::RefVisitor& visit) override {
        Object::references(visit);
        visit(self);
        if (twice) visit(self);
    }
    Value self;
    bool twice = true;
};

enum class Phase { None, Register, Init, Main };

Events g_events;
Phase g_failIn = Phase::None;
std::function<void()> g_raise;

void step(const char* name, Phase p) {
    g_events.push_back(name);
    if (g_failIn == p) g_raise();
}
void register1() { step("register 1", Phase::Register); }
void register2() {
    g_events.push_back("register 2");
    rt::ClassBuilder<Late>("test.entry.Late", "Late", nullptr).defaultCreation().done();
}
void init1() {
    step("init 1", Phase::Init);
    if (rt::Registry::get().find("test.entry.Late")) g_events.push_back("init 1 sees Late");
}
void init2() { g_events.push_back("init 2"); }
void mainFn() {
    if (rt::Registry::get().find("rt.Log")) g_events.push_back("main sees rt.Log");
    step("main", Phase::Main);
}

const rt::Module kModules[] = {
    {"first", register1, init1},
    {"empty", nullptr, nullptr},
    {"second", register2, init2},
};

struct Box {
    std::string caption, text;
};

class Entry : public ::testing::Test {
protected:
    void SetUp() override {
        g_events.clear();
        g_failIn = Phase::None;
        g_raise = nullptr;
        platform::setErrorBoxHandler([this](std::string_view c, std::string_view t) {
            boxes.push_back({std::string(c), std::string(t)});
        });
    }
    void TearDown() override { platform::setErrorBoxHandler({}); }
    std::vector<Box> boxes;
};

TEST_F(Entry, PhasesRunInOrderAcrossModules) {
    EXPECT_EQ(rt::runGuarded(kModules, mainFn), 0);
    EXPECT_EQ(g_events, (Events{"register 1", "register 2", "init 1", "init 1 sees Late", "init 2",
                                "main sees rt.Log", "main"}));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(Entry, AnEscapingErrorEndsInTheErrorBox) {
    struct Row {
        const char* why;
        Phase phase;
        std::function<void()> raise;
        std::string text;
        Events events;  // what ran: nothing after the failing step
    };
    const Events toInit{"register 1", "register 2", "init 1"};
    const Events toMain{"register 1", "register 2", "init 1", "init 1 sees Late", "init 2", "main sees rt.Log", "main"};
    const std::vector<Row> rows = {
        {"in registration", Phase::Register, [] { throw rt::Error("no native library"); }, "no native library",
         {"register 1"}},
        {"in a static initialiser", Phase::Init, [] { throw rt::Error("bad static"); }, "bad static", toInit},
        {"in main", Phase::Main, [] { throw rt::Error("twice"); }, "twice", toMain},
        {"an error carrying a number", Phase::Main, [] { throw rt::Error(Value(42)); }, "42", toMain},
        {"the model's own message", Phase::Main, [] { rt::call(Value(), {}); }, "Null Function Pointer", toMain},
        {"a standard exception", Phase::Init, [] { throw std::runtime_error("std says no"); }, "std says no", toInit},
        {"a class used before it is registered", Phase::Register, [] { (void)Unregistered::staticClass(); },
         "class Unregistered used before registration", {"register 1"}},
        {"a second class under a registered name", Phase::Register,
         [] { rt::ClassBuilder<Impostor>("rt.Log", "Log", nullptr).defaultCreation().done(); },
         "two classes registered under one name: rt.Log", {"register 1"}},
        {"a chain of calls by name without end", Phase::Main,
         [] {
             static Value self;
             self = Value(rt::function([](const rt::Args& a) { return rt::call(self, a); }));
             struct Drop {
                 ~Drop() { self = Value(); }
             } drop;
             rt::call(self, {});
         },
         "Stack overflow: more than " + std::to_string(rt::kMaxCallDepth) + " nested calls by name", toMain},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        g_events.clear();
        boxes.clear();
        g_failIn = r.phase;
        g_raise = r.raise;
        EXPECT_EQ(rt::runGuarded(kModules, mainFn), 0) << "the same code as a normal end";
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, "Error");
        EXPECT_EQ(boxes[0].text, r.text);
        EXPECT_EQ(g_events, r.events);
    }
}

// Anything thrown, even what carries no message, must still end in the box and code 0.
TEST_F(Entry, AnErrorWithoutMessageStillEndsInTheBox) {
    g_failIn = Phase::Main;
    g_raise = [] { throw 7; };
    EXPECT_EQ(rt::runGuarded(kModules, mainFn), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Error");
    EXPECT_FALSE(boxes[0].text.empty());
}

// The collection after main is inside the guarded block: what it raises is the program's
// failure, shown in the box, not an end through std::terminate.
TEST_F(Entry, AMiscountFoundByTheLastCollectionEndsInTheBox) {
    static Miscounter* left = nullptr;
    g_failIn = Phase::Main;
    g_raise = [] {
        rt::ClassBuilder<Miscounter>("test.entry.Miscounter", "Miscounter", nullptr).defaultCreation().done();
        auto m = rt::make<Miscounter>();
        m->self = Value(m);
        left = m.get();
    };
    EXPECT_EQ(rt::runGuarded(kModules, mainFn), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "cycle collector: test.entry.Miscounter names a reference it does not count");
    ASSERT_NE(left, nullptr);
    left->twice = false;
    EXPECT_EQ(rt::collectCycles(), 1u) << "kept, not freed, while its count was wrong";
}

TEST_F(Entry, NoModulesStillRunsMain) {
    EXPECT_EQ(rt::runGuarded({}, mainFn), 0);
    EXPECT_EQ(g_events, (Events{"main sees rt.Log", "main"})) << "the runtime registers its own classes";
    EXPECT_TRUE(boxes.empty());
}

}  // namespace
