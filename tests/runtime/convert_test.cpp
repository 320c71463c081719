// convert_test.cpp: the never-failing conversions (float, integer, string, truth, optional,
// colour and class form), one table per form. Rows are the inputs that differ between plausible parsers: blanks,
// signs, dangling exponents, hex, words and the edges of the number ranges.
// Index: [SECTION] Float form, [SECTION] Integer form, [SECTION] String form,
//        [SECTION] Truth and optional forms, [SECTION] Colour, [SECTION] Class conversion
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "runtime/runtime.hpp"
#include "tests/runtime/test_support.hpp"

namespace {

using rt::Value;

// Used both as inputs and as expected results; exact equality works for infinity but never for
// NaN, so NaN appears only as an input whose expected result is not itself NaN.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The int32 edges that integer conversion is expected to saturate to, from text and from floats
// alike.
constexpr int32_t kIntMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kIntMin = std::numeric_limits<int32_t>::min();

// SetUp registers the runtime classes before each test, ahead of any StringMap, array or function
// these tests make.
class Convert : public ::testing::Test {
protected:
    void SetUp() override { rt::registerRuntimeClasses(); }
    // A fresh StringMap, standing for any object that is neither a number nor text; the rows
    // expect it to convert to 0, false or null.
    static Value object() { return Value(rt::make<rt::StringMap>()); }
};

// [SECTION] Float form ---------------------------------------------------------------
struct FloatRow {
    // Shown through SCOPED_TRACE, so a failing row names itself rather than its index.
    const char* why;
    Value in;
    double want;
};

// Each row feeds one value to toFloat and compares exactly; text is read as a decimal prefix after
// leading blanks, and anything unreadable gives 0.
TEST_F(Convert, FloatFormOfEveryKind) {
    // 400 zeros after the point put the 1 at 1e-401, below 5e-324, so it must underflow to 0 with
    // no exponent in sight.
    const std::string manyZeros = "0." + std::string(400, '0') + "1";  // below the smallest double
    // The 401-digit mantissa alone is 1e400 and overflows a double; only with e-100 applied does
    // it come to 1e300, so a parser must not give up on the digits before it sees the exponent.
    const std::string manyDigits = "1" + std::string(400, '0') + "e-100";  // 1e300 spelled long
    // Here the mantissa is 1e500, and e-100 brings it only to 1e400, still past the largest
    // double, so the row expects infinity.
    const std::string hugeMantissa = "1" + std::string(500, '0') + "e-100";  // 1e400 despite "e-"
    const std::vector<FloatRow> rows = {
        {"leading blanks, sign, trailing junk", Value("  -12abc"), -12},
        {"exponent", Value("1e3"), 1000},
        {"upper-case exponent", Value("1E3"), 1000},
        {"exponent stops at a second dot", Value("1e3.5"), 1000},
        {"no digits at all", Value("abc"), 0},
        {"empty text", Value(""), 0},
        {"bare leading dot", Value(".5"), 0.5},
        {"signed bare dot with exponent", Value("-.5e1"), -5},
        {"dangling exponent is not one", Value("1e"), 1},
        {"dangling signed exponent", Value("1e+"), 1},
        {"hex is not decimal: reads the 0", Value("0x10"), 0},
        {"trailing dot", Value("5."), 5},
        {"second dot ends the number", Value("1.5.5"), 1.5},
        {"comma is no decimal point", Value("1,5"), 1},
        {"explicit plus", Value("+3.25"), 3.25},
        {"every blank kind", Value(" \t\n\v\f\r7"), 7},
        {"blank between sign and digits", Value("- 3"), 0},
        {"two signs", Value("--3"), 0},
        {"dot alone", Value("."), 0},
        {"sign alone", Value("-"), 0},
        {"words for infinity are not numbers", Value("Infinity"), 0},
        {"inf", Value("inf"), 0},
        {"leading zeros", Value("00012"), 12},
        {"overflow reads as the literal would", Value("1e400"), kInf},
        {"negative overflow", Value("-1e400"), -kInf},
        {"underflow through the exponent", Value("1e-400"), 0},
        {"underflow without an exponent", Value(manyZeros), 0},
        {"long mantissa pulled back in range", Value(manyDigits), 1e300},
        {"long mantissa still out of range", Value(hugeMantissa), kInf},
        {"huge exponent", Value("1e99999999999999999999"), kInf},
        {"subnormal survives", Value("5e-324"), 5e-324},
        {"true", Value(true), 1},
        {"false", Value(false), 0},
        {"null", Value(), 0},
        {"an object", object(), 0},
        {"an integer", Value(-7), -7},
        {"a float", Value(-2.5), -2.5},
        {"a float infinity", Value(kInf), kInf},
    };
    for (const FloatRow& r : rows) {
        SCOPED_TRACE(r.why);
        // The text form is cut to 40 characters because the long-mantissa rows are over 400
        // characters each.
        EXPECT_EQ(rt::toFloat(r.in), r.want) << rt::toText(r.in).substr(0, 40);
    }
}

// NaN is checked with isnan because NaN never compares equal, not even to itself.
TEST_F(Convert, FloatFormKeepsNaN) { EXPECT_TRUE(std::isnan(rt::toFloat(Value(kNaN)))); }

// [SECTION] Integer form -------------------------------------------------------------
struct IntRow {
    const char* why;
    Value in;
    int32_t want;
};

// Integer conversion reads only the integer prefix of text, truncates floats toward zero and
// saturates at the int32 edges; for example "1e3" gives 1 and "3.9" gives 3.
TEST_F(Convert, IntegerFormOfEveryKind) {
    const std::vector<IntRow> rows = {
        {"leading blanks, sign, trailing junk", Value("  -12abc"), -12},
        {"exponent is junk for integers", Value("1e3"), 1},
        {"explicit plus", Value("+7"), 7},
        {"two signs", Value("--1"), 0},
        {"mixed signs", Value("-+1"), 0},
        {"blank after the sign", Value("- 1"), 0},
        {"empty text", Value(""), 0},
        {"no digits", Value("abc"), 0},
        {"hex reads the 0", Value("0x10"), 0},
        {"decimal text truncates", Value("3.9"), 3},
        {"negative decimal text", Value("-3.9"), -3},
        {"every blank kind", Value(" \t\n\v\f\r42"), 42},
        {"largest", Value("2147483647"), kIntMax},
        {"one past the largest saturates", Value("2147483648"), kIntMax},
        {"far past saturates", Value("99999999999"), kIntMax},
        {"smallest", Value("-2147483648"), kIntMin},
        {"one past the smallest saturates", Value("-2147483649"), kIntMin},
        {"far below saturates", Value("-99999999999"), kIntMin},
        // Leading zeros must not count toward saturation.
        {"many leading zeros", Value("000000000000000000001"), 1},
        {"float truncates toward zero", Value(1.5), 1},
        {"negative float truncates toward zero", Value(-1.5), -1},
        {"just below one", Value(0.99), 0},
        {"just above minus one", Value(-0.99), 0},
        {"NaN", Value(kNaN), 0},
        {"huge float saturates", Value(1e300), kIntMax},
        {"huge negative float saturates", Value(-1e300), kIntMin},
        {"infinity saturates", Value(kInf), kIntMax},
        {"minus infinity saturates", Value(-kInf), kIntMin},
        {"fraction above the largest", Value(2147483647.9), kIntMax},
        {"fraction below the smallest", Value(-2147483648.9), kIntMin},
        {"fraction just inside", Value(2147483646.5), 2147483646},
        {"true", Value(true), 1},
        {"false", Value(false), 0},
        {"null", Value(), 0},
        {"an object", object(), 0},
        {"an integer", Value(kIntMin), kIntMin},
    };
    for (const IntRow& r : rows) {
        SCOPED_TRACE(r.why);
        EXPECT_EQ(rt::toInt(r.in), r.want) << rt::toText(r.in);
    }
}

// [SECTION] String form --------------------------------------------------------------
struct TextRow {
    const char* why;
    Value in;
    const char* want;
};

TEST_F(Convert, StringFormOfEveryKind) {
    const std::vector<TextRow> rows = {
        {"text stays itself", Value("abc"), "abc"},
        {"empty text stays empty", Value(""), ""},
        {"fraction", Value(1.5), "1.5"},
        {"whole float has no point", Value(2.0), "2"},
        {"negative fraction", Value(-0.1), "-0.1"},
        {"largest fixed layout", Value(1e20), "100000000000000000000"},
        {"first exponent layout", Value(1e21), "1e+21"},
        {"shortest round-trip digits", Value(0.1 + 0.2), "0.30000000000000004"},
        {"mixed digits", Value(123456.789), "123456.789"},
        {"small fixed", Value(0.001), "0.001"},
        {"small exponent", Value(1.5e-10), "1.5e-10"},
        {"smallest subnormal", Value(5e-324), "5e-324"},
        {"largest double", Value(std::numeric_limits<double>::max()), "1.7976931348623157e+308"},
        {"NaN", Value(kNaN), "NaN"},
        {"infinity", Value(kInf), "Infinity"},
        {"minus infinity", Value(-kInf), "-Infinity"},
        {"integer", Value(7), "7"},
        {"smallest integer", Value(kIntMin), "-2147483648"},
        {"true", Value(true), "true"},
        {"false", Value(false), "false"},
    };
    for (const TextRow& r : rows) {
        SCOPED_TRACE(r.why);
        // The ASSERT ends the whole test, not just this row, if the result is not a string, before
        // asString could read it.
        Value s = rt::toStringValue(r.in);
        ASSERT_TRUE(s.isString());
        EXPECT_EQ(s.asString(), r.want);
    }
}

// toStringValue keeps null as null, while toText still gives "null" for messages.
TEST_F(Convert, StringFormOfNullStaysNull) {
    EXPECT_TRUE(rt::toStringValue(Value()).isNull());
    // Messages still need something to print.
    EXPECT_EQ(rt::toText(Value()), "null");
}

TEST_F(Convert, StringFormOfAnObjectIsItsTextForm) {
    auto list = rt::make<rt::DynamicArray>(std::vector<Value>{Value(1), Value("a"), Value()});
    // The function and list check that callables and containers have a string form too, each equal
    // to the object's own toString and never empty.
    auto fn = rt::function([](rt::Args) { return Value(); });
    for (const Value& v : {Value(list), Value(fn), object()}) {
        Value s = rt::toStringValue(v);
        ASSERT_TRUE(s.isString());
        EXPECT_EQ(s.asString(), v.asObject()->toString());
        EXPECT_FALSE(s.asString().empty());
    }
}

// Whatever layout floatText picks at the fixed/exponent boundaries, reading it back must
// give the same double: lists are printed and parsed again by people and tests.
TEST_F(Convert, FloatTextReadsBackExactly) {
    // The values straddle the fixed/exponent switches near 1e20/1e21 and 1e-6/1e-7; 5e-324 and
    // 4.9406564584124654e-324 are the same double written two ways, and max and min are the
    // largest double and the smallest normal one.
    for (double d : {1.0, -1.0, 0.5, 1e-6, 1e-7, 1.2345e-7, 9.999999e-8, 123e-9, 1e20, 1e21, 1.5e21,
                     123456789012345680000.0, 0.1, 1.0 / 3, -2.5e-300, 5e-324, 4.9406564584124654e-324,
                     std::numeric_limits<double>::max(), std::numeric_limits<double>::min()}) {
        const std::string t = rt::floatText(d);
        // Equality must be exact: any lost digit in floatText shows up here as a different double.
        EXPECT_EQ(rt::parseFloat(t), d) << t;
    }
}

// [SECTION] Truth and optional forms -------------------------------------------------
struct TruthRow {
    const char* why;
    Value in;
    bool want;
};

// Truth is the integer form compared with zero, so 0.5 and "0.9" truncate to 0 and are false, NaN
// saturates to 0 and is false, and the text "true" reads no digits and is false too.
TEST_F(Convert, TruthIsTheIntegerFormNotZero) {
    const std::vector<TruthRow> rows = {
        {"true", Value(true), true},
        {"false", Value(false), false},
        {"null", Value(), false},
        {"zero", Value(0), false},
        {"one", Value(1), true},
        {"negative integer", Value(-1), true},
        {"float below one truncates to zero", Value(0.5), false},
        {"negative float above minus one", Value(-0.5), false},
        {"float of one and more", Value(1.5), true},
        {"NaN", Value(kNaN), false},
        {"infinity", Value(kInf), true},
        {"minus infinity", Value(-kInf), true},
        {"empty text", Value(""), false},
        {"text that spells no number", Value("abc"), false},
        {"the word true spells no number", Value("true"), false},
        {"text zero", Value("0"), false},
        {"text one", Value(" 1"), true},
        {"text fraction truncates", Value("0.9"), false},
        {"an object", object(), false},
    };
    for (const TruthRow& r : rows) {
        SCOPED_TRACE(r.why);
        EXPECT_EQ(rt::toBool(r.in), r.want) << rt::toText(r.in);
        // toOptBool must agree with toBool on every row except null, where it gives no value
        // instead of false.
        EXPECT_EQ(rt::toOptBool(r.in), r.in.isNull() ? std::nullopt : std::optional<bool>(r.want));
    }
}

// Only null gives an empty optional; text without digits, false and objects give a present 0.
TEST_F(Convert, OptionalFormsGiveNoValueOnlyForNull) {
    EXPECT_EQ(rt::toOptFloat(Value()), std::nullopt);
    EXPECT_EQ(rt::toOptInt(Value()), std::nullopt);
    EXPECT_EQ(rt::toOptBool(Value()), std::nullopt);
    // Everything else, even what converts to nothing useful, is a given value.
    for (const Value& v : {Value(0), Value(""), Value("abc"), Value(false), object()}) {
        EXPECT_EQ(rt::toOptFloat(v), std::optional<double>(0.0)) << rt::toText(v);
        EXPECT_EQ(rt::toOptInt(v), std::optional<int32_t>(0)) << rt::toText(v);
    }
    EXPECT_EQ(rt::toOptFloat(Value("2.5")), std::optional<double>(2.5));
    // -2.5 truncates toward zero to -2, not down to -3.
    EXPECT_EQ(rt::toOptInt(Value(-2.5)), std::optional<int32_t>(-2));
    EXPECT_TRUE(std::isnan(*rt::toOptFloat(Value(kNaN))));
}

// toTextOrEmpty and toText differ only on null: empty text versus "null".
TEST_F(Convert, TextOrEmptyDiffersFromTextOnlyForNull) {
    EXPECT_EQ(rt::toTextOrEmpty(Value()), "");
    EXPECT_EQ(rt::toText(Value()), "null");
    for (const Value& v : {Value("abc"), Value(""), Value(1.5), Value(-3), Value(true), object()})
        EXPECT_EQ(rt::toTextOrEmpty(v), rt::toText(v));
}

// [SECTION] Colour ---------------------------------------------------------------------
struct ColourRow {
    const char* why;
    Value in;
    uint32_t want;
};

// Colours are 32-bit values: negative integers give their bit pattern, so -1 is 0xFFFFFFFF; floats
// up to 4294967295.0 read as unsigned; at 2^32 the row expects the integer saturation value
// 0x7FFFFFFF instead.
TEST_F(Convert, ColourOfEveryKind) {
    const std::vector<ColourRow> rows = {
        {"integer RGB", Value(0x336699), 0x336699u},
        {"opaque white as a negative integer", Value(-1), 0xFFFFFFFFu},
        {"opaque red as a negative integer", Value(static_cast<int32_t>(0xFFFF0000u)), 0xFFFF0000u},
        {"float above the integer range", Value(4294901760.0), 0xFFFF0000u},
        {"largest float colour", Value(4294967295.0), 0xFFFFFFFFu},
        {"float fraction truncates", Value(255.9), 255u},
        {"float at 2^32 saturates like an integer", Value(4294967296.0), 0x7FFFFFFFu},
        {"negative float reads as its integer", Value(-1.0), 0xFFFFFFFFu},
        {"NaN", Value(kNaN), 0u},
        {"decimal text", Value("255"), 255u},
        {"hex text reads the 0", Value("0xFF"), 0u},
        {"true", Value(true), 1u},
        {"null", Value(), 0u},
        {"an object", object(), 0u},
    };
    for (const ColourRow& r : rows) {
        SCOPED_TRACE(r.why);
        EXPECT_EQ(rt::toColour(r.in), r.want) << rt::toText(r.in);
    }
}

// [SECTION] Class conversion ---------------------------------------------------------
TEST_F(Convert, ClassConversionKeepsTheObjectOrGivesNull) {
    auto floats = rt::make<rt::FloatArray>();
    Value v(floats);
    EXPECT_EQ(rt::cast<rt::FloatArray>(v).get(), floats.get()) << "the class itself";
    EXPECT_EQ(rt::cast<rt::ArrayBase>(v).get(), floats.get()) << "a class derived from it";
    EXPECT_EQ(rt::cast<rt::Object>(v).get(), floats.get()) << "the root";

    EXPECT_EQ(rt::cast<rt::DynamicArray>(v), nullptr) << "a sibling class";
    EXPECT_EQ(rt::cast<rt::StringMap>(v), nullptr);
    // Text that spells a class name is still not an object, so the cast gives null.
    for (const Value& other : {Value(), Value(1), Value(1.5), Value(true), Value("FloatArray")})
        EXPECT_EQ(rt::cast<rt::ArrayBase>(other), nullptr) << rt::toText(other);
}

}  // namespace
