// error_test.cpp: the one exception of the object model: the value it carries and its text,
// and the standard messages. Where each message is raised is tested with its operation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/runtime.hpp"
#include "tests/runtime/test_support.hpp"

namespace {

using rt::Value;

class Errors : public ::testing::Test {
protected:
    void SetUp() override { rt::registerRuntimeClasses(); }
};

TEST_F(Errors, CarriesAValueAndItsStringForm) {
    auto list = rt::make<rt::DynamicArray>(std::vector<Value>{Value(1), Value("a")});
    struct Row {
        Value v;
        std::string text;
    };
    const std::vector<Row> rows = {
        {Value("boom"), "boom"}, {Value(""), ""},         {Value(42), "42"},        {Value(1.5), "1.5"},
        {Value(true), "true"},   {Value(), "null"},       {Value(list), list->toString()},
    };
    for (const Row& r : rows) {
        const rt::Error e(r.v);
        EXPECT_EQ(e.value().type(), r.v.type());
        EXPECT_EQ(e.value(), r.v) << "the same value, objects by identity";
        EXPECT_EQ(std::string(e.what()), r.text);
    }
}

TEST_F(Errors, TravelsAsAStandardException) {
    try {
        throw rt::Error(std::string("from a string"));
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "from a string");
        auto* err = dynamic_cast<const rt::Error*>(&e);
        ASSERT_NE(err, nullptr);
        EXPECT_EQ(err->value(), Value("from a string"));
    }
}

TEST_F(Errors, StandardMessagesNameTheCulprit) {
    using namespace std::string_view_literals;
    auto message = [](auto raise) -> std::string {
        try {
            raise();
        } catch (const rt::Error& e) {
            return std::string(e.value().asString());
        }
        return "(no error)";
    };
    EXPECT_EQ(message([] { rt::throwInvalidField("alpha"); }), "Invalid field:alpha");
    EXPECT_EQ(message([] { rt::throwInvalidField(""); }), "Invalid field:");
    // The carried value keeps every byte of the name, even where what() would stop.
    EXPECT_EQ(message([] { rt::throwInvalidField("a\0b"sv); }), "Invalid field:a\0b"sv);
    EXPECT_EQ(message([] { rt::throwNullFunction(); }), "Null Function Pointer");
    EXPECT_EQ(message([] { rt::throwInvalidCast(); }), "Invalid Cast");
}

}  // namespace
