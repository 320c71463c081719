// args_test.cpp: argument lists: a braced list held in a named Args keeps its values for as
// long as the Args lives, copies stay sound, and reading past the end gives null.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/runtime.hpp"
#include "tests/runtime/test_support.hpp"

namespace {

using rt::Value;

class ArgsTest : public ::testing::Test {
protected:
    void SetUp() override { rt::registerRuntimeClasses(); }
    // Joins the text forms of what it is called with.
    static Value joiner() {
        return Value(rt::function([](const rt::Args& a) {
            std::string out;
            for (size_t i = 0; i < a.size(); ++i) out += (i ? "," : "") + rt::toText(a[i]);
            return Value(out);
        }));
    }
};

// The temporaries of the braced list are gone by the time the list is used: the Args must
// hold its own copies. Strings and objects made in the list are the only holders of them.
TEST_F(ArgsTest, ANamedListOutlivesTheTemporariesItWasBuiltFrom) {
    struct Row {
        const char* why;
        size_t count;
    };
    for (const Row& r : {Row{"empty", 0}, Row{"one", 1}, Row{"the inline limit", rt::Args::kInline},
                         Row{"longer than the inline limit", rt::Args::kInline + 3}}) {
        SCOPED_TRACE(r.why);
        std::vector<std::string> want;
        for (size_t i = 0; i < r.count; ++i) want.push_back("value " + std::to_string(i));
        auto made = [&](size_t i) { return i < r.count ? Value(std::string(want[i])) : Value(); };
        const rt::Args a =
            r.count == 0 ? rt::Args{}
            : r.count == 1 ? rt::Args{made(0)}
            : r.count == rt::Args::kInline
                ? rt::Args{made(0), made(1), made(2), made(3), made(4), made(5), made(6), made(7)}
                : rt::Args{made(0), made(1), made(2), made(3), made(4), made(5), made(6), made(7), made(8), made(9),
                           made(10)};
        ASSERT_EQ(a.size(), r.count);
        const rt::Args copy = a;  // NOLINT: the copy is the point
        std::string joined;
        for (size_t i = 0; i < r.count; ++i) joined += (i ? "," : "") + want[i];
        EXPECT_EQ(rt::call(joiner(), a), Value(joined));
        EXPECT_EQ(rt::call(joiner(), copy), Value(joined));
        EXPECT_TRUE(a[r.count].isNull()) << "past the end";
    }
}

TEST_F(ArgsTest, AnObjectInANamedListStaysAliveUntilTheListGoes) {
    const rt::Args a = {Value(rt::make<rt::StringMap>())};
    auto* map = rt::cast<rt::StringMap>(a[0]).get();
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->refCount(), 1u) << "the list holds the only reference";
    map->set("k", Value(1));
    EXPECT_EQ(rt::call(a[0].asObject()->getField("get"), {Value("k")}), Value(1));
}

TEST_F(ArgsTest, AViewOfAVectorSeesTheVectorsValues) {
    const std::vector<Value> v = {Value(1), Value("two")};
    const rt::Args a = v;
    EXPECT_EQ(rt::call(joiner(), a), Value("1,two"));
    EXPECT_TRUE(a[2].isNull());
}

}  // namespace
