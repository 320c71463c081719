// reflection_test.cpp: access by name on objects and classes, answered from the class tables
// of a three-class chain A <- B <- C declared here. Function values are function_test.cpp's;
// the runtime's own classes are tested with their behaviour (arrays, trace).
// Index: [SECTION] Fixture classes, [SECTION] Registration, [SECTION] Reads,
//        [SECTION] Writes, [SECTION] Class objects, [SECTION] Creation and type test
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/runtime.hpp"
#include "tests/runtime/test_support.hpp"

namespace {

using rt::Value;
using rt_test::byName;

// [SECTION] Fixture classes ---------------------------------------------------------
// Three levels, so that "root ancestor first" and "nearest class first" give different
// orders; B and C repeat a static name of their ancestors to show it is listed once.
int g_constructed = 0;  // constructors run (blank creation must not count)
// Both A and B register "count" over this one variable, so a read or write through A, B, C or
// their class objects sees the same number; SetUp zeroes it because some tests write it by name.
int32_t g_count = 0;    // A's writable static

// Root of the chain. The default constructor delegates to A(7), so a constructed A or subclass has
// x 7 and label "made" and bumps g_constructed, while the BlankTag constructor leaves x 0 and
// label empty and counts nothing; the tests tell blank from constructed objects by exactly these
// values.
class A : public rt::Object {
    RT_CLASS(A)
public:
    A() : A(7) {}
    explicit A(int32_t x0) : x(x0), label("made") { ++g_constructed; }
    explicit A(rt::BlankTag) {}
    int32_t x = 0;
    std::string label;
};

// B's default constructor runs A() implicitly, so a B starts with x 7, label "made" and y 3; the
// BlankTag form passes the tag on so no constructor of the chain counts.
class B : public A {
    RT_CLASS(B)
public:
    B() : y(3) {}
    explicit B(rt::BlankTag b) : A(b) {}
    double y = 0;
};

// A default C keeps B's x 7 and y 3 and a null z; C is the leaf whose tables mix its own entries
// with those of B and A.
class C final : public B {
    RT_CLASS(C)
public:
    C() = default;
    explicit C(rt::BlankTag b) : B(b) {}
    Value z;
};

// No superclass makes A the root. The order of the static calls (count, twice, kind) is the order
// staticNames reports. "label" has a getter only, so writing it by name is refused. create reads
// a[0] through toInt, so a missing argument, read as null, gives 0.
const rt::Class& registerA() {
    return rt::ClassBuilder<A>("test.reflect.A", "A", nullptr)
        .staticVar("count", [] { return g_count; }, [](const Value& v) { g_count = rt::toInt(v); })
        .staticMethod("twice", [](rt::Args a) { return rt::toInt(a[0]) * 2; })
        .staticVar("kind", [] { return Value("A"); })
        .field("x", [](A& a) { return a.x; }, [](A& a, const Value& v) { a.x = rt::toInt(v); })
        .field("label", [](A& a) { return a.label; })
        .method("bump", [](A& a, rt::Args args) {
            // Answers the new x: on a constructed A, bump(5) gives 12; through the class object it
            // runs on a blank A and gives 0 + 5 = 5.
            a.x += rt::toInt(args[0]);
            return a.x;
        })
        .method("where", [](A&, rt::Args) { return Value("A"); })
        .create([](rt::Args a) { return rt::make<A>(rt::toInt(a[0])); })
        .createEmpty([] { return rt::make<A>(rt::blank); })
        .done();
}

// Calls registerA() to get its superclass; registration is idempotent, so this returns A's
// existing class rather than a second one. "count" is declared again to show staticNames lists it
// once, at A's position.
const rt::Class& registerB() {
    return rt::ClassBuilder<B>("test.reflect.B", "B", &registerA())
        .staticVar("count", [] { return g_count; }, [](const Value& v) { g_count = rt::toInt(v); })
        .staticVar("depth", [] { return 2; })
        .field("y", [](B& b) { return b.y; }, [](B& b, const Value& v) { b.y = rt::toFloat(v); })
        .method("where", [](B&, rt::Args) { return Value("B"); })
        .defaultCreation()
        .done();
}

// C has no creation from an argument list: reflection must answer null, not crash.
const rt::Class& registerC() {
    // No create is given, so createInstance on C answers nullptr; only createEmpty can make a C by
    // reflection. "depth" here hides B's "depth" on reads.
    return rt::ClassBuilder<C>("test.reflect.C", "C", &registerB())
        .staticVar("depth", [] { return 3; })
        .staticMethod("leaf", [](rt::Args) {})
        .field("z", [](C& c) { return c.z; }, [](C& c, const Value& v) { c.z = v; })
        .createEmpty([] { return rt::make<C>(rt::blank); })
        .done();
}

// Answers the text of the rt::Error a write by name raises, or "(no error)" if the write is
// accepted; other exception types are not caught and fail the test.
std::string invalidFieldMessage(rt::Object& o, std::string_view name, const Value& v) {
    try {
        o.setField(name, v);
    } catch (const rt::Error& e) {
        return e.what();
    }
    return "(no error)";
}

class Reflection : public ::testing::Test {
protected:
    void SetUp() override {
        rt::registerRuntimeClasses();
        registerC();
        // Earlier tests write g_count by name; resetting it keeps later expectations independent
        // of test order.
        g_count = 0;
    }
};

// [SECTION] Registration ------------------------------------------------------------
TEST_F(Reflection, RegistrationIsIdempotentPerType) {
    // Names are snapshotted before registering again, so any duplicated row from the second
    // registration would show as a longer list.
    const rt::Class& first = registerC();
    const auto statics = first.staticNames();
    const auto members = first.memberNames();
    EXPECT_EQ(&registerC(), &first);
    EXPECT_EQ(&registerA(), &A::staticClass());
    EXPECT_EQ(rt::Registry::get().find("test.reflect.C"), &first);
    EXPECT_EQ(first.staticNames(), statics) << "a second registration added no rows";
    EXPECT_EQ(first.memberNames(), members);
    EXPECT_EQ(first.super(), &B::staticClass());
    // A lowercase variant of a registered name finds nothing.
    EXPECT_EQ(rt::Registry::get().find("test.reflect.c"), nullptr) << "class names match exactly";
}

TEST_F(Reflection, StaticNamesRootAncestorFirstEachOnce) {
    using V = std::vector<std::string>;
    EXPECT_EQ(A::staticClass().staticNames(), (V{"count", "twice", "kind"}));
    // B's repeated "count" stays at A's position and is not listed twice; B's new "depth" comes
    // after all of A's names.
    EXPECT_EQ(B::staticClass().staticNames(), (V{"count", "twice", "kind", "depth"}));
    // C's "depth" repeats B's, so only "leaf" is new and goes last.
    EXPECT_EQ(C::staticClass().staticNames(), (V{"count", "twice", "kind", "depth", "leaf"}));
}

TEST_F(Reflection, FieldListOwnFirstThenSuperclass) {
    using V = std::vector<std::string>;
    // Own fields first, then each superclass in turn: C's z, B's y, A's x and label. Operations
    // and statics are not fields and do not appear.
    EXPECT_EQ(rt::make<C>()->fieldList(), (V{"z", "y", "x", "label"}));
    EXPECT_EQ(rt::make<A>()->fieldList(), (V{"x", "label"})) << "no operations, no statics";
}

TEST_F(Reflection, ShortNameAndClassName) {
    auto c = rt::make<C>();
    EXPECT_EQ(c->shortName(), "C");
    EXPECT_EQ(c->getClass().name(), "test.reflect.C");
    EXPECT_EQ(rt::make<A>()->shortName(), "A");
    // The class object itself is an instance, and its class is named "Class".
    EXPECT_EQ(C::staticClass().getClass().name(), "Class") << "a class object is a Class";
}

// [SECTION] Reads -------------------------------------------------------------------
TEST_F(Reflection, UnknownReadGivesNull) {
    auto c = rt::make<C>();
    // Near misses of real names: case, blanks, prefix and extension.
    for (const char* name : {"nope", "X", "x ", " x", "", "xx", "Bump", "coun", "depth2"}) {
        EXPECT_TRUE(c->getField(name).isNull()) << '"' << name << '"';
        EXPECT_TRUE(byName(C::staticClass()).getField(name).isNull()) << '"' << name << '"';
    }
}

TEST_F(Reflection, ReadsWalkTheChainNearestClassFirst) {
    auto c = rt::make<C>();
    c->x = 11;
    EXPECT_EQ(c->getField("x"), Value(11)) << "a field of the root";
    EXPECT_EQ(c->getField("y"), Value(3.0)) << "a field of the middle";
    EXPECT_EQ(c->getField("label"), Value("made"));
    // C declares depth 3 and B declares depth 2; the read answers 3 because C's table is searched
    // before B's.
    EXPECT_EQ(c->getField("depth"), Value(3)) << "C's own static hides B's";
    // C declares no "where", so B's table answers before A's.
    EXPECT_EQ(rt::call(c->getField("where"), {}), Value("B")) << "B's operation hides A's";
    EXPECT_EQ(rt::call(rt::make<A>()->getField("where"), {}), Value("A"));
    g_count = 4;
    EXPECT_EQ(c->getField("count"), Value(4)) << "statics read through an instance";
}

// [SECTION] Writes ------------------------------------------------------------------
TEST_F(Reflection, InvalidWritesNameTheField) {
    auto c = rt::make<C>();
    struct Row {
        const char* why;
        std::string name;
    };
    // Every row is something a read would find or nearly find, but none is a writable field or
    // static; both the instance and the class object must refuse with the name appended to
    // "Invalid field:".
    const std::vector<Row> rows = {
        {"unknown", "nope"},
        {"case differs", "X"},
        {"trailing blank", "x "},
        {"empty name", ""},
        {"an operation", "bump"},
        {"an operation that is overridden", "where"},
        {"a read-only field", "label"},
        {"a static operation", "twice"},
        {"a static operation of the class itself", "leaf"},
        {"a read-only static", "kind"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        EXPECT_EQ(invalidFieldMessage(*c, r.name, Value(1)), "Invalid field:" + r.name);
        EXPECT_EQ(invalidFieldMessage(byName(C::staticClass()), r.name, Value(1)), "Invalid field:" + r.name);
    }
    // 7 is the value from A's delegating constructor; a refused write of 1 to x would have changed
    // it.
    EXPECT_EQ(c->x, 7) << "a refused write changes nothing";
    EXPECT_EQ(c->label, "made");
}

TEST_F(Reflection, WriteAnswersTheValueAsPassed) {
    auto c = rt::make<C>();
    auto other = rt::make<A>();
    struct Row {
        const char* name;
        Value in;
        Value stored;  // what a read gives afterwards
    };
    // Each row pairs the passed value with what a read gives afterwards: "12abc" keeps its leading
    // digits as 12, 2.9 becomes 2, null becomes 0, true becomes 1.0, "-.5e1" parses as -5.0, an
    // object is stored as itself, and "9" lands in g_count.
    const std::vector<Row> rows = {
        {"x", Value("12abc"), Value(12)},
        {"x", Value(2.9), Value(2)},
        {"x", Value(), Value(0)},
        {"y", Value(true), Value(1.0)},
        {"y", Value("-.5e1"), Value(-5.0)},
        {"z", Value(other), Value(other)},
        {"count", Value("9"), Value(9)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.name) + " = " + rt::toText(r.in));
        // The answer is the argument itself, so for "12abc" it is still a string even though x now
        // holds 12.
        Value answer = c->setField(r.name, r.in);
        EXPECT_EQ(answer.type(), r.in.type()) << "not the converted value";
        EXPECT_EQ(answer, r.in);
        EXPECT_EQ(c->getField(r.name), r.stored);
    }
    EXPECT_EQ(g_count, 9);
}

// [SECTION] Class objects -----------------------------------------------------------
TEST_F(Reflection, ClassAccessGoesThroughABlankObject) {
    // byName drops const so getField and setField can be called on the class object.
    rt::Class& a = byName(A::staticClass());
    const int constructed = g_constructed;
    // A constructed A has x 7 and label "made"; only a blank one answers 0 and "".
    EXPECT_EQ(a.getField("x"), Value(0));
    EXPECT_EQ(a.getField("label"), Value(""));
    Value bump = a.getField("bump");
    auto fn = rt::cast<rt::Function>(bump);
    ASSERT_TRUE(fn);
    ASSERT_NE(fn->receiver(), nullptr);
    EXPECT_TRUE(fn->receiver()->is(A::staticClass())) << "bound to the blank object";
    // The function is bound to that blank object, so bump(5) starts from x 0 and answers 5, and
    // g_constructed is unchanged.
    EXPECT_EQ(rt::call(bump, {Value(5)}), Value(5)) << "0 + 5: the blank object's field";
    EXPECT_EQ(g_constructed, constructed) << "no constructor ran";

    // A write answers the value, lands on the throw-away object and raises nothing.
    EXPECT_EQ(a.setField("x", Value(5)), Value(5));
    // The earlier write of 5 went to a blank object that is not kept; this read uses another blank
    // one and sees 0 again.
    EXPECT_EQ(a.getField("x"), Value(0)) << "each access makes its own blank object";
    // Statics are the class's own state, so a write through the blank object sticks.
    EXPECT_EQ(a.setField("count", Value(6)), Value(6));
    EXPECT_EQ(g_count, 6);
    EXPECT_EQ(byName(C::staticClass()).getField("count"), Value(6)) << "inherited static";
    EXPECT_EQ(rt::call(a.getField("twice"), {Value(21)}), Value(42));
}

// [SECTION] Creation and type test --------------------------------------------------
TEST_F(Reflection, CreationFromArgumentsAndWithoutConstructor) {
    const rt::Class& a = A::staticClass();
    const int constructed = g_constructed;
    struct Row {
        std::vector<Value> args;
        int32_t x;
    };
    // Rows trace A's create: {5} gives 5, {"9z"} gives 9, {} reads a[0] as null and gives 0, {1,
    // 2} ignores the extra argument and gives 1. Each runs A(int), hence label "made" and four
    // more constructions.
    for (const Row& r : std::vector<Row>{{{Value(5)}, 5}, {{Value("9z")}, 9}, {{}, 0}, {{Value(1), Value(2)}, 1}}) {
        auto o = rt::cast<A>(Value(a.createInstance(r.args)));
        ASSERT_TRUE(o);
        EXPECT_EQ(o->x, r.x);
        EXPECT_EQ(o->label, "made");
    }
    EXPECT_EQ(g_constructed, constructed + 4);

    // createEmpty goes through the BlankTag constructor: x 0, label empty, no construction
    // counted.
    auto blank = rt::cast<A>(Value(a.createEmpty()));
    ASSERT_TRUE(blank);
    EXPECT_EQ(blank->x, 0);
    EXPECT_EQ(blank->label, "");
    EXPECT_EQ(g_constructed, constructed + 4) << "creation without constructor runs none";

    // B registered defaultCreation, so an empty argument list still makes a B.
    auto b = B::staticClass().createInstance({});
    ASSERT_TRUE(b);
    EXPECT_EQ(&b->getClass(), &B::staticClass());
    EXPECT_EQ(C::staticClass().createInstance({}), nullptr) << "C gave no creation from arguments";
    auto c = C::staticClass().createEmpty();
    ASSERT_TRUE(c);
    EXPECT_EQ(&c->getClass(), &C::staticClass());
}

TEST_F(Reflection, TypeTest) {
    auto a = rt::make<A>();
    auto b = rt::make<B>();
    auto c = rt::make<C>();
    const rt::Class &ca = A::staticClass(), &cb = B::staticClass(), &cc = C::staticClass();
    struct Row {
        const rt::Object* o;
        const rt::Class* c;
        bool want;
    };
    // An object is a class when its class is that class or derives from it: A is only A, B is A
    // and B, C is all three; Class::test must agree with Object::is in every row.
    for (const Row& r : std::vector<Row>{{a.get(), &ca, true}, {a.get(), &cb, false}, {a.get(), &cc, false},
                                         {b.get(), &ca, true}, {b.get(), &cb, true}, {b.get(), &cc, false},
                                         {c.get(), &ca, true}, {c.get(), &cb, true}, {c.get(), &cc, true}}) {
        EXPECT_EQ(r.o->is(*r.c), r.want) << r.o->shortName() << " is " << r.c->name();
        EXPECT_EQ(r.c->test(r.o), r.want);
    }
    // test answers false for no object, for an object outside the chain, and for the class object
    // itself.
    EXPECT_FALSE(ca.test(nullptr));
    EXPECT_FALSE(ca.test(rt::make<rt::StringMap>().get()));
    EXPECT_FALSE(ca.test(&ca)) << "a class object is not an instance of the class";
}

}  // namespace
