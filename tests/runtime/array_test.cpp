// array_test.cpp: the three list kinds through their one reflective class ("length", "push",
// "splice" by name), the float copy of any list, and the string-keyed table. The tile-data
// list's use per frame is the scene's test; here only what the list itself promises.
// Index: [SECTION] Helpers, [SECTION] Lists by name, [SECTION] FloatArray,
//        [SECTION] StringMap
#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <string>
#include <typeinfo>
#include <vector>

#include "runtime/runtime.hpp"
#include "tests/runtime/test_support.hpp"

namespace {

using rt::Value;
using Ints = std::vector<int32_t>;

// [SECTION] Helpers -----------------------------------------------------------------
// Each kind is filled with 0..n-1 and read back as integers, so one table serves all three;
// the object list holds position records whose line number carries the integer.
enum class Kind { Float, Dynamic, Object };
const char* kindName(Kind k) { return k == Kind::Float ? "FloatArray" : k == Kind::Dynamic ? "DynamicArray" : "ObjectArray"; }
// Lets googletest print a Kind by name in failure messages.
void PrintTo(Kind k, std::ostream* os) { *os << kindName(k); }

// Fills the list with 0..n-1. The object kind stores each integer as a PosInfo line number,
// because an ObjectArray<PosInfo> turns any other value into null.
rt::Ref<rt::ArrayBase> makeList(Kind k, int32_t n) {
    rt::Ref<rt::ArrayBase> out;
    switch (k) {
        case Kind::Float: out = rt::make<rt::FloatArray>(); break;
        case Kind::Dynamic: out = rt::make<rt::DynamicArray>(); break;
        case Kind::Object: out = rt::make<rt::ObjectArray<rt::PosInfo>>(); break;
    }
    for (int32_t i = 0; i < n; ++i) {
        if (k == Kind::Object)
            out->push(Value(rt::make<rt::PosInfo>("f", i, "", "")));
        else
            out->push(Value(i));
    }
    return out;
}

// Reads every element back as an integer, taking a PosInfo's lineNumber and otherwise toInt, so
// one expected table serves all three kinds.
Ints contents(const rt::ArrayBase& a) {
    Ints out;
    for (int32_t i = 0; i < a.length(); ++i) {
        Value v = a.at(i);
        auto p = rt::cast<rt::PosInfo>(v);
        out.push_back(p ? p->lineNumber : rt::toInt(v));
    }
    return out;
}

// Parameterised over the three kinds. SetUp registers the runtime classes before each test.
class Arrays : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override { rt::registerRuntimeClasses(); }
};

// [SECTION] Lists by name -----------------------------------------------------------
TEST_P(Arrays, LengthByNameIsReadOnly) {
    auto list = makeList(GetParam(), 5);
    EXPECT_EQ(list->getField("length"), Value(5));
    // All three kinds report the short name "Array", because they share one reflective class.
    EXPECT_EQ(list->shortName(), "Array");
    try {
        // Writing length by name throws "Invalid field:length". The list keeps its 5 elements.
        list->setField("length", Value(0));
        ADD_FAILURE() << "length was writable";
    } catch (const rt::Error& e) {
        EXPECT_STREQ(e.what(), "Invalid field:length");
    }
    EXPECT_EQ(list->length(), 5);
    EXPECT_EQ(makeList(GetParam(), 0)->getField("length"), Value(0));
}

TEST_P(Arrays, SpliceByNameClampsAndAnswersTheRemoved) {
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    struct Row {
        const char* why;
        Value pos, len;
        Ints removed, kept;
    };
    // Each row runs splice(pos, len) on 0..4. A negative pos counts from the end: -2 becomes 3,
    // and with length 10 the count clamps to 5 - 3 = 2, removing {3, 4}. If pos is still negative
    // after adding the length, it clamps to 0. A pos past the end removes nothing.
    const std::vector<Row> rows = {
        {"middle", Value(1), Value(2), {1, 2}, {0, 3, 4}},
        {"everything", Value(0), Value(5), {0, 1, 2, 3, 4}, {}},
        {"negative position counts from the end", Value(-2), Value(1), {3}, {0, 1, 2, 4}},
        {"length past the end clamps", Value(-2), Value(10), {3, 4}, {0, 1, 2}},
        {"negative position before the start clamps to 0", Value(-10), Value(2), {0, 1}, {2, 3, 4}},
        {"from the middle past the end", Value(3), Value(100), {3, 4}, {0, 1, 2}},
        {"at the end", Value(5), Value(1), {}, {0, 1, 2, 3, 4}},
        {"past the end", Value(10), Value(1), {}, {0, 1, 2, 3, 4}},
        {"negative length removes nothing", Value(2), Value(-1), {}, {0, 1, 2, 3, 4}},
        {"zero length", Value(0), Value(0), {}, {0, 1, 2, 3, 4}},
        // The 32-bit extremes must not overflow the clamping arithmetic.
        {"smallest position", Value(kMin), Value(1), {0}, {1, 2, 3, 4}},
        {"largest position and length", Value(kMax), Value(kMax), {}, {0, 1, 2, 3, 4}},
        {"largest length", Value(1), Value(kMax), {1, 2, 3, 4}, {0}},
        {"arguments in integer form", Value("1"), Value(2.9), {1, 2}, {0, 3, 4}},
        {"missing length reads as null, so 0", Value(1), Value(), {}, {0, 1, 2, 3, 4}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        auto list = makeList(GetParam(), 5);
        // splice is called through getField, so the arguments go through the reflective
        // conversion. For example, "1" and 2.9 become 1 and 2.
        Value out = rt::call(list->getField("splice"), {r.pos, r.len});
        auto removed = rt::cast<rt::ArrayBase>(out);
        ASSERT_TRUE(removed);
        const rt::ArrayBase& removedList = *removed;
        const rt::ArrayBase& sourceList = *list;
        // The removed elements come back in a new list of the source's own kind, never the source
        // itself.
        EXPECT_EQ(typeid(removedList), typeid(sourceList)) << "the same kind of list";
        EXPECT_NE(removed.get(), list.get());
        EXPECT_EQ(contents(*removed), r.removed);
        EXPECT_EQ(contents(*list), r.kept);
        EXPECT_EQ(list->getField("length"), Value(static_cast<int32_t>(r.kept.size())));
    }
}

TEST_P(Arrays, SpliceOfAnEmptyList) {
    auto list = makeList(GetParam(), 0);
    // On an empty list, -1 clamps to 0. A list is still returned, just with nothing in it.
    auto removed = rt::cast<rt::ArrayBase>(rt::call(list->getField("splice"), {Value(-1), Value(1)}));
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->length(), 0);
}

TEST_P(Arrays, PushByNameAnswersTheNewLength) {
    auto list = makeList(GetParam(), 2);
    // The object kind is given a PosInfo because it would store a bare 7 as null. In every kind,
    // push answers the new length, 3.
    EXPECT_EQ(rt::call(list->getField("push"), {GetParam() == Kind::Object ? Value(rt::make<rt::PosInfo>("f", 7, "", "")) : Value(7)}),
              Value(3));
    EXPECT_EQ(contents(*list), (Ints{0, 1, 7}));
}

TEST_P(Arrays, ReadsOutOfRangeGiveNull) {
    auto list = makeList(GetParam(), 3);
    // Reads out of range give null instead of throwing. This includes negatives and INT_MIN, where
    // adding a length could overflow.
    for (int32_t i : {-1, 3, 100, std::numeric_limits<int32_t>::min()}) EXPECT_TRUE(list->at(i).isNull()) << i;
}

// The name generator turns each parameter into a test suffix such as FloatArray.
INSTANTIATE_TEST_SUITE_P(AllKinds, Arrays, ::testing::Values(Kind::Float, Kind::Dynamic, Kind::Object),
                         [](const auto& info) { return std::string(kindName(info.param)); });

class Lists : public ::testing::Test {
protected:
    void SetUp() override { rt::registerRuntimeClasses(); }
};

TEST_F(Lists, PushConvertsToTheElementKind) {
    auto floats = rt::make<rt::FloatArray>();
    // Values are converted into float form as they go in. "2.5abc" keeps its leading number, 2.5;
    // true becomes 1; null and "x" become 0; 3 stays 3.
    for (const Value& v : {Value("2.5abc"), Value(true), Value(), Value("x"), Value(3)}) floats->push(v);
    EXPECT_EQ(floats->items, (std::vector<double>{2.5, 1, 0, 0, 3})) << "float form";

    auto records = rt::make<rt::ObjectArray<rt::PosInfo>>();
    auto rec = rt::make<rt::PosInfo>();
    records->push(Value(rec));
    // A StringMap, like the integer 5 after it, does not fit the element class, so both are stored
    // as null slots rather than refused.
    records->push(Value(rt::make<rt::StringMap>()));
    records->push(Value(5));
    ASSERT_EQ(records->length(), 3);
    EXPECT_EQ(records->items[0].get(), rec.get()) << "the same object";
    EXPECT_EQ(records->items[1], nullptr) << "another class converts to null";
    EXPECT_EQ(records->items[2], nullptr);
    // A null slot reads back as a null Value.
    EXPECT_TRUE(records->at(1).isNull());

    auto values = rt::make<rt::DynamicArray>();
    values->push(Value("2.5abc"));
    EXPECT_EQ(values->items.at(0), Value("2.5abc")) << "a dynamic list keeps values as they are";
}

// [SECTION] FloatArray --------------------------------------------------------------
// The frame step empties the one tile-data list every frame; a clear that released the
// storage would make every frame allocate again.
TEST_F(Lists, FloatArrayClearKeepsCapacity) {
    auto list = rt::make<rt::FloatArray>();
    for (int i = 0; i < 1000; ++i) list->push(Value(i));
    // Capacity and the data pointer are saved before clear so the storage can be compared
    // afterwards.
    const size_t capacity = list->items.capacity();
    const double* storage = list->items.data();
    list->clear();
    EXPECT_EQ(list->length(), 0);
    EXPECT_EQ(list->getField("length"), Value(0));
    EXPECT_EQ(list->items.capacity(), capacity);
    for (int i = 0; i < 1000; ++i) list->push(Value(i));
    // Capacity already covers 1000 elements, so pushing them again must not reallocate.
    EXPECT_EQ(list->items.data(), storage) << "refilling to the same size reuses the storage";
}

TEST_F(Lists, ToFloatArrayCopiesOtherListsInFloatForm) {
    // Conversion follows the same rules as FloatArray::push, and any object, such as the StringMap
    // here, reads as 0.
    auto values = rt::make<rt::DynamicArray>(std::vector<Value>{Value(1), Value("2.5"), Value(true), Value(),
                                                                Value("x"), Value(rt::make<rt::StringMap>()), Value(-0.5)});
    auto copy = rt::toFloatArray(Value(values));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->items, (std::vector<double>{1, 2.5, 1, 0, 0, 0, -0.5}));
    EXPECT_EQ(values->length(), 7) << "the source is left as it was";
    EXPECT_EQ(values->items[1], Value("2.5"));

    auto records = rt::make<rt::ObjectArray<rt::PosInfo>>();
    records->push(Value(rt::make<rt::PosInfo>()));
    // Objects in an object list convert to 0 as well.
    auto zeros = rt::toFloatArray(Value(records));
    ASSERT_TRUE(zeros);
    EXPECT_EQ(zeros->items, (std::vector<double>{0}));

    auto empty = rt::toFloatArray(Value(rt::make<rt::DynamicArray>()));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->length(), 0);
}

TEST_F(Lists, ToFloatArrayAnswersAFloatArrayItself) {
    auto floats = rt::make<rt::FloatArray>(std::vector<double>{1, 2});
    // A FloatArray comes back as the very same object, not a copy, so writing through the result
    // changes the original.
    EXPECT_EQ(rt::toFloatArray(Value(floats)).get(), floats.get());
}

TEST_F(Lists, ToFloatArrayOfANonListIsNull) {
    // Anything that is not a list gives null. That includes a string that looks like a list, and a
    // function.
    for (const Value& v : {Value(), Value(3), Value("1,2"), Value(rt::make<rt::StringMap>()),
                           Value(rt::function([](rt::Args) { return Value(); }))})
        EXPECT_EQ(rt::toFloatArray(v), nullptr) << rt::toText(v);
}

// [SECTION] StringMap ---------------------------------------------------------------
class Maps : public ::testing::Test {
protected:
    void SetUp() override { rt::registerRuntimeClasses(); }
    // Each test gets its own fixture, so every test starts with a fresh empty map.
    rt::Ref<rt::StringMap> m = rt::make<rt::StringMap>();
};

TEST_F(Maps, KeysMatchByteForByte) {
    using namespace std::string_view_literals;
    m->set("Key", Value(1));
    // The sv literal keeps the embedded NUL. A plain C string would end at "a" and overwrite that
    // key.
    m->set("a\0b"sv, Value(2));
    m->set("a\0c"sv, Value(3));
    m->set("", Value(4));
    m->set("caf\xC3\xA9", Value(5));  // é composed
    struct Row {
        std::string_view key;
        Value want;
    };
    const std::vector<Row> rows = {
        {"Key", Value(1)},           {"key", Value()},        {"KEY", Value()},
        {"Key ", Value()},           {" Key", Value()},       {"Ke", Value()},
        {"Key\0"sv, Value()},        {"a\0b"sv, Value(2)},    {"a\0c"sv, Value(3)},
        {"a", Value()},              {"", Value(4)},          {"caf\xC3\xA9", Value(5)},
        {"cafe\xCC\x81", Value()},  // é decomposed: same text to a reader, other bytes
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::PrintToString(std::string(r.key)));
        EXPECT_EQ(m->get(r.key), r.want);
        EXPECT_EQ(m->exists(r.key), !r.want.isNull());
    }
    // Five distinct keys were stored, the empty key among them.
    EXPECT_EQ(m->size(), 5u);
}

TEST_F(Maps, StoreReplaces) {
    m->set("k", Value(1));
    // Storing to an existing key replaces its value without adding an entry.
    m->set("k", Value("two"));
    EXPECT_EQ(m->get("k"), Value("two"));
    EXPECT_EQ(m->size(), 1u);
}

TEST_F(Maps, PresenceIsNotTheValue) {
    // A key stored with a null value still exists, so exists has to be used to tell it apart from
    // an absent key.
    m->set("k", Value());
    EXPECT_TRUE(m->exists("k"));
    EXPECT_TRUE(m->get("k").isNull());
    EXPECT_FALSE(m->exists("absent"));
    EXPECT_TRUE(m->get("absent").isNull());
    // remove answers true only while the key is present. A second remove of the same key answers
    // false.
    EXPECT_TRUE(m->remove("k"));
    EXPECT_FALSE(m->remove("k"));
    EXPECT_FALSE(m->exists("k"));
}

TEST_F(Maps, ByNameGetSetExists) {
    using namespace std::string_view_literals;
    Value set = m->getField("set"), get = m->getField("get"), exists = m->getField("exists");
    // set by name answers null. Storing "Img" twice leaves one entry holding the later value.
    EXPECT_TRUE(rt::call(set, {Value("Img"), Value(1)}).isNull());
    rt::call(set, {Value("Img"), Value(2)});
    rt::call(set, {Value("n\0ul"sv), Value(3)});
    EXPECT_EQ(rt::call(get, {Value("Img")}), Value(2));
    EXPECT_TRUE(rt::call(get, {Value("img")}).isNull());
    EXPECT_EQ(rt::call(get, {Value("n\0ul"sv)}), Value(3));
    // Lookup needs the whole key: "n" does not match "n\0ul".
    EXPECT_TRUE(rt::call(get, {Value("n")}).isNull());
    EXPECT_EQ(rt::call(exists, {Value("Img")}), Value(true));
    EXPECT_EQ(rt::call(exists, {Value("Img ")}), Value(false));
    // Two entries remain: "Img" and the NUL-containing key.
    EXPECT_EQ(m->size(), 2u);
    EXPECT_EQ(m->get("Img"), Value(2)) << "by name and direct access see one table";
}

}  // namespace
