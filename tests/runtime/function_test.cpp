// function_test.cpp: function values: binding to the object they were read from, a fresh
// value per read, null answers, and calling things that are not functions. The operations
// used are the runtime's own (table and list), so no fixture class is needed.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "runtime/runtime.hpp"
#include "tests/runtime/test_support.hpp"
#include "tests/support/errors.hpp"

namespace {

using rt::Value;

class Functions : public ::testing::Test {
protected:
    void SetUp() override { rt::registerRuntimeClasses(); }
};

std::string errorOf(const Value& fn) {
    try {
        rt::call(fn, {Value(1)});
    } catch (const rt::Error& e) {
        return e.what();
    }
    return "(no error)";
}

TEST_F(Functions, BoundMethodReceivesItsObject) {
    auto m1 = rt::make<rt::StringMap>();
    auto m2 = rt::make<rt::StringMap>();
    Value set1 = m1->getField("set");
    ASSERT_TRUE(rt::cast<rt::Function>(set1));
    EXPECT_EQ(rt::cast<rt::Function>(set1)->receiver(), m1.get());
    rt::call(set1, {Value("k"), Value(1)});
    EXPECT_EQ(m1->get("k"), Value(1));
    EXPECT_FALSE(m2->exists("k"));
    // A receiver handed to callWith does not rebind a bound function.
    rt::callWith(set1, Value(m2), {Value("j"), Value(2)});
    EXPECT_TRUE(m1->exists("j"));
    EXPECT_FALSE(m2->exists("j"));
}

// Listeners outlive the code that read them: the function must keep its object alive.
TEST_F(Functions, BoundMethodKeepsItsObjectAlive) {
    Value get;
    {
        auto m = rt::make<rt::StringMap>();
        m->set("k", Value(5));
        get = m->getField("get");
    }
    EXPECT_EQ(rt::call(get, {Value("k")}), Value(5));
}

TEST_F(Functions, EachReadIsANewFunctionValue) {
    auto list = rt::make<rt::FloatArray>();
    Value p1 = list->getField("push");
    Value p2 = list->getField("push");
    ASSERT_TRUE(p1.isObject() && p2.isObject());
    EXPECT_NE(p1.asObject(), p2.asObject());
    EXPECT_NE(p1, p2) << "functions compare by identity";
    EXPECT_EQ(rt::call(p1, {Value(1.5)}), Value(1));
    EXPECT_EQ(rt::call(p2, {Value(2.5)}), Value(2)) << "both bound to the same list";
    EXPECT_EQ(list->items, (std::vector<double>{1.5, 2.5}));
}

TEST_F(Functions, OperationWithoutResultAnswersNull) {
    auto m = rt::make<rt::StringMap>();
    EXPECT_TRUE(rt::call(m->getField("set"), {Value("k"), Value(1)}).isNull());
    EXPECT_EQ(rt::call(m->getField("exists"), {Value("k")}), Value(true)) << "one with a result answers it";
    EXPECT_TRUE(rt::call(rt::function([](rt::Args) { return Value(); }), {}).isNull());
    // A function made without constructor has nothing to run.
    EXPECT_TRUE(rt::call(Value(rt::Function::staticClass().createEmpty()), {Value(1)}).isNull());
}

TEST_F(Functions, CallOfNullRaisesNullFunctionPointer) {
    EXPECT_EQ(errorOf(Value()), "Null Function Pointer");
    EXPECT_THROW(rt::callWith(Value(), Value(rt::make<rt::StringMap>()), {}), rt::Error);
}

TEST_F(Functions, CallingANonFunctionDoesNothing) {
    auto m = rt::make<rt::StringMap>();
    auto list = rt::make<rt::DynamicArray>();
    const rt::Class& mapClass = rt::StringMap::staticClass();
    for (const Value& v : {Value(0), Value(3), Value(1.5), Value(true), Value("set"), Value(""), Value(m), Value(list),
                           Value(&rt_test::byName(mapClass))}) {
        SCOPED_TRACE(rt::toText(v));
        EXPECT_EQ(errorOf(v), "(no error)");
        EXPECT_TRUE(rt::call(v, {Value("k"), Value(1)}).isNull());
    }
    EXPECT_EQ(m->size(), 0u);
    EXPECT_EQ(list->length(), 0);
}

TEST_F(Functions, MissingArgumentsReadAsNull) {
    auto m = rt::make<rt::StringMap>();
    rt::call(m->getField("set"), {Value("k")});
    EXPECT_TRUE(m->exists("k")) << "stored under the key, with the missing value";
    EXPECT_TRUE(m->get("k").isNull());

    auto list = rt::make<rt::DynamicArray>();
    EXPECT_EQ(rt::call(list->getField("push"), {}), Value(1));
    EXPECT_TRUE(list->items.at(0).isNull());

    // Extra arguments are ignored.
    EXPECT_EQ(rt::call(m->getField("exists"), {Value("k"), Value(1), Value(2), Value(3)}), Value(true));

    std::vector<Value> seen;
    auto probe = rt::function([&](rt::Args a) {
        seen = {a[0], a[1], a[1000]};
        return Value(static_cast<int32_t>(a.size()));
    });
    EXPECT_EQ(rt::call(Value(probe), {Value("only")}), Value(1));
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], Value("only"));
    EXPECT_TRUE(seen[1].isNull());
    EXPECT_TRUE(seen[2].isNull());
}

// A chain of calls by name, however it loops back, ends in an error its caller can catch,
// and the runtime is whole afterwards: the next call runs normally.
TEST_F(Functions, ACallChainTooDeepRaisesToItsCaller) {
    struct Row {
        const char* why;
        std::function<Value()> start;  // makes the looping function and calls it
    };
    Value self;  // the function that calls itself, by name or directly
    auto list = rt::make<rt::DynamicArray>();
    const std::vector<Row> rows = {
        {"a function that calls itself", [&] {
             self = Value(rt::function([&](const rt::Args& a) { return rt::call(self, a); }));
             return rt::call(self, {});
         }},
        {"through a bound operation read by name each time", [&] {
             // Each level reads a bound operation by name and calls it with what the next
             // level answers.
             self = Value(rt::function([&](const rt::Args&) {
                 return rt::call(list->getField("push"), {rt::call(self, {})});
             }));
             return rt::call(self, {});
         }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        const std::string message = testsupport::errorOf([&] { r.start(); });
        EXPECT_EQ(message, "Stack overflow: more than " + std::to_string(rt::kMaxCallDepth) + " nested calls by name");
        self = Value();  // drops the function and the cycle through its closure
        const int32_t before = list->length();
        EXPECT_EQ(rt::call(list->getField("push"), {Value(1)}), Value(before + 1)) << "calls work again";
    }
}

// Just under the bound is allowed: the bound is a limit, not an off-by-one.
TEST_F(Functions, ACallChainAtTheBoundRuns) {
    int depth = 0;
    Value self;
    self = Value(rt::function([&](const rt::Args&) {
        if (++depth < rt::kMaxCallDepth) rt::call(self, {});
        return Value(depth);
    }));
    EXPECT_EQ(rt::call(self, {}), Value(rt::kMaxCallDepth));
    self = Value();
}

}  // namespace
