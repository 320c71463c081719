// text_form_test.cpp: the text form of objects wherever a string form is taken (toText, the
// string form, keys of a table by name, trace messages): an instance gives its short class
// name, and lists and tables that contain themselves give a finite text.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "runtime/runtime.hpp"
#include "tests/runtime/test_support.hpp"

namespace {

using rt::Value;

// A class of the kind a program defines: no text form of its own.
class Gadget final : public rt::Object {
    RT_CLASS(Gadget)
public:
    Gadget() = default;
    explicit Gadget(rt::BlankTag) {}
};

class TextForm : public ::testing::Test {
protected:
    void SetUp() override {
        rt::registerRuntimeClasses();
        rt::ClassBuilder<Gadget>("test.text.Gadget", "Gadget", nullptr).defaultCreation().done();
    }
    // Every road a string form takes: the three must agree.
    static void expectEveryForm(const Value& v, const std::string& want) {
        EXPECT_EQ(rt::toText(v), want);
        EXPECT_EQ(rt::toStringValue(v), Value(want));
        auto map = rt::make<rt::StringMap>();
        rt::call(map->getField("set"), {v, Value(1)});
        EXPECT_TRUE(map->exists(want)) << "a key given by name is the value's string form";
        std::FILE* saved = rt::Log::output();
        std::FILE* out = std::tmpfile();
        ASSERT_NE(out, nullptr);
        rt::Log::output() = out;
        rt::trace(v, rt::make<rt::PosInfo>("F", 1, "", ""));
        rt::Log::output() = saved;
        std::string line;
        std::rewind(out);
        for (int ch; (ch = std::fgetc(out)) != EOF;) line += static_cast<char>(ch);
        std::fclose(out);
        EXPECT_EQ(line, "F:1: " + want + "\n");
    }
};

TEST_F(TextForm, AnInstanceIsItsShortClassName) {
    struct Row {
        const char* why;
        Value in;
        std::string want;
    };
    const std::vector<Row> rows = {
        {"a program's class", Value(rt::make<Gadget>()), "Gadget"},
        {"made by reflection", Value(Gadget::staticClass().createInstance({})), "Gadget"},
        {"made blank", Value(Gadget::staticClass().createEmpty()), "Gadget"},
        {"the runtime's position record", Value(rt::make<rt::PosInfo>()), "PosInfo"},
        {"the trace class's instance", Value(rt::make<rt::Log>()), "Log"},
        {"a list of instances", Value(rt::make<rt::DynamicArray>(std::vector<Value>{Value(rt::make<Gadget>()), Value(2)})),
         "[Gadget,2]"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        expectEveryForm(r.in, r.want);
    }
}

TEST_F(TextForm, ACycleGivesAFiniteText) {
    auto selfList = rt::make<rt::DynamicArray>();
    selfList->push(Value(1));
    selfList->push(Value(selfList));

    auto selfMap = rt::make<rt::StringMap>();
    selfMap->set("me", Value(selfMap));

    // A list and a table holding each other.
    auto outer = rt::make<rt::DynamicArray>();
    auto inner = rt::make<rt::StringMap>();
    outer->push(Value(inner));
    inner->set("up", Value(outer));

    // The same list twice is no cycle: both places print in full.
    auto shared = rt::make<rt::DynamicArray>(std::vector<Value>{Value(7)});
    auto twice = rt::make<rt::DynamicArray>(std::vector<Value>{Value(shared), Value(shared)});

    struct Row {
        const char* why;
        Value in;
        std::string want;
    };
    const std::vector<Row> rows = {
        {"a list that holds itself", Value(selfList), "[1,[...]]"},
        {"a table that holds itself", Value(selfMap), "{me => {...}}"},
        {"a list and a table that hold each other", Value(outer), "[{up => [...]}]"},
        {"seen from the table", Value(inner), "{up => [{...}]}"},
        {"one list in two places", Value(twice), "[[7],[7]]"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        expectEveryForm(r.in, r.want);
    }
    // Break the cycles so the lists go when the test ends.
    selfList->items.clear();
    selfMap->remove("me");
    inner->remove("up");
}

TEST_F(TextForm, AVeryDeepChainOfListsIsCutShort) {
    auto top = rt::make<rt::DynamicArray>();
    rt::Ref<rt::DynamicArray> at = top;
    for (int i = 0; i < 1000; ++i) {
        auto next = rt::make<rt::DynamicArray>();
        at->push(Value(next));
        at = next;
    }
    const std::string text = rt::toText(Value(top));
    EXPECT_LT(text.size(), 1000u);
    EXPECT_EQ(text.substr(0, 3), "[[[");
    EXPECT_NE(text.find("[...]"), std::string::npos);
    EXPECT_EQ(rt::toText(Value(top)), text) << "the same text every time: nothing was left marked";
}

}  // namespace
