// trace_test.cpp: the process-wide trace operation: the default line format, replacing the
// operation by name through the class "rt.Log" (with a function, with null, with a value
// that is not a function), and the position record's fields by name. What the asset
// lookups trace is the app's test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "runtime/runtime.hpp"
#include "tests/runtime/test_support.hpp"
#include "tests/support/errors.hpp"

namespace {

using rt::Value;

// The trace operation and its output stream are process-wide, so SetUp saves both and points
// output at a temporary file that written() reads back, and TearDown puts both back.
class Trace : public ::testing::Test {
protected:
    void SetUp() override {
        rt::registerRuntimeClasses();
        const rt::Class* c = rt::Registry::get().find("rt.Log");
        ASSERT_NE(c, nullptr);
        log_ = &rt_test::byName(*c);
        saved_ = log_->getField("trace");
        savedOut_ = rt::Log::output();
        out_ = std::tmpfile();
        ASSERT_NE(out_, nullptr);
        rt::Log::output() = out_;
    }
    void TearDown() override {
        // Every other test in the process expects the default operation and stream back.
        if (log_) log_->setField("trace", saved_);
        rt::Log::output() = savedOut_;
        if (out_) std::fclose(out_);
    }
    // Flushes before rewinding so buffered bytes reach the file, then reads it from the start; the
    // result is everything written since the file was opened.
    std::string written() {
        std::fflush(out_);
        std::string s;
        std::rewind(out_);
        for (int ch; (ch = std::fgetc(out_)) != EOF;) s += static_cast<char>(ch);
        return s;
    }
    // className and methodName are filled in but never appear in the default line.
    static rt::Ref<rt::PosInfo> record(std::string file = "Assets", int32_t line = 106) {
        return rt::make<rt::PosInfo>(std::move(file), line, "nme.installer.Assets", "getFont");
    }

    rt::Class* log_ = nullptr;
    Value saved_;
    std::FILE* savedOut_ = nullptr;
    std::FILE* out_ = nullptr;
};

TEST_F(Trace, DefaultWritesFileLineAndMessage) {
    struct Row {
        Value message;
        std::string file;
        int32_t line;
        std::string want;
    };
    // Rows show null printed as "null", an empty message leaving "Assets:1: " plus newline, format
    // directives in message and file printed literally, and negative or zero line numbers printed
    // as given.
    const std::vector<Row> rows = {
        {Value("no font \"x\""), "Assets", 106, "Assets:106: no font \"x\"\n"},
        {Value(), "Assets", 68, "Assets:68: null\n"},
        {Value(42), "Assets", 1, "Assets:1: 42\n"},
        {Value(1.5), "Assets", 1, "Assets:1: 1.5\n"},
        {Value(""), "Assets", 1, "Assets:1: \n"},
        // The message is data, never a format.
        {Value("%s%d%n"), "%s", -1, "%s:-1: %s%d%n\n"},
        {Value("m"), "", 0, ":0: m\n"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.want);
        // Each row gets a fresh file so written() sees only that row's line; the old file is
        // closed only after output has moved to the new one, and TearDown closes the last.
        std::FILE* before = out_;
        out_ = std::tmpfile();
        rt::Log::output() = out_;
        std::fclose(before);
        rt::trace(r.message, record(r.file, r.line));
        EXPECT_EQ(written(), r.want);
    }
}

TEST_F(Trace, DefaultAppendsOneLinePerCall) {
    rt::trace(Value("one"), record("A", 1));
    rt::trace(Value("two"), record("B", 2));
    EXPECT_EQ(written(), "A:1: one\nB:2: two\n");
}

TEST_F(Trace, IsAStaticOfTheLogClass) {
    const auto statics = log_->staticNames();
    EXPECT_NE(std::find(statics.begin(), statics.end(), "trace"), statics.end());
    EXPECT_TRUE(rt::cast<rt::Function>(log_->getField("trace")));
    // Unlike an operation read by name, which gives a new function each time, trace is a variable:
    // repeated reads compare equal to Log::traceFunction().
    EXPECT_EQ(log_->getField("trace"), rt::Log::traceFunction()) << "a variable: the same value on each read";
}

TEST_F(Trace, ReplacedByNameReceivesMessageAndRecord) {
    std::vector<Value> got;
    int calls = 0;
    Value mine(rt::function([&](rt::Args a) {
        ++calls;
        got = {a[0], a[1]};
        return Value();
    }));
    // The replacement is called with the message as a[0] and the position record as a[1].
    EXPECT_EQ(log_->setField("trace", mine), mine);
    auto pos = record();
    rt::trace(Value("hello"), pos);
    ASSERT_EQ(calls, 1);
    EXPECT_EQ(got[0], Value("hello"));
    EXPECT_EQ(rt::cast<rt::PosInfo>(got[1]).get(), pos.get()) << "the record itself, not a copy";
    EXPECT_EQ(written(), "") << "the default no longer runs";

    // Putting the saved operation back restores the default line.
    log_->setField("trace", saved_);
    rt::trace(Value("again"), pos);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(written(), "Assets:106: again\n");
}

TEST_F(Trace, ReplacedByNullRaisesNullFunctionPointer) {
    // Storing null is accepted and answered; the next trace raises before anything is written.
    EXPECT_TRUE(log_->setField("trace", Value()).isNull());
    EXPECT_TRUE(log_->getField("trace").isNull());
    try {
        rt::trace(Value("m"), record());
        ADD_FAILURE() << "no error";
    } catch (const rt::Error& e) {
        EXPECT_STREQ(e.what(), "Null Function Pointer");
    }
    EXPECT_EQ(written(), "");
}

TEST_F(Trace, ReplacedByANonFunctionDoesNothing) {
    // Calling a non-function does nothing, so the trace neither raises nor writes.
    log_->setField("trace", Value(5));
    EXPECT_NO_THROW(rt::trace(Value("m"), record()));
    EXPECT_EQ(written(), "");
}

TEST_F(Trace, PositionRecordFieldsByName) {
    auto pos = rt::make<rt::PosInfo>();
    using V = std::vector<std::string>;
    EXPECT_EQ(pos->fieldList(), (V{"fileName", "lineNumber", "className", "methodName"}));
    // The answer is the string as passed, while the field keeps its integer form, 12; fileName
    // likewise keeps 7 as the string "7".
    EXPECT_EQ(pos->setField("lineNumber", Value("12abc")), Value("12abc")) << "answered as passed";
    EXPECT_EQ(pos->getField("lineNumber"), Value(12)) << "stored in integer form";
    pos->setField("fileName", Value(7));
    EXPECT_EQ(pos->getField("fileName"), Value("7")) << "stored in string form";
    pos->setField("className", Value("c"));
    pos->setField("methodName", Value("m"));
    EXPECT_EQ(pos->className, "c");
    EXPECT_EQ(pos->methodName, "m");
    rt::trace(Value("x"), pos);
    EXPECT_EQ(written(), "7:12: x\n") << "class and method travel but are not printed";
}

// A trace operation that itself traces (an asset lookup that misses, say) loops through
// the trace by name: the loop ends in an error at the caller, and nothing was written.
TEST_F(Trace, AReplacementThatTracesEndsInAnErrorNotACrash) {
    int calls = 0;
    // Each call re-enters rt::trace, which calls this replacement again; the chain grows until the
    // depth limit, so calls ends equal to kMaxCallDepth and the error reaches errorOf.
    Value loops(rt::function([&](const rt::Args& a) {
        ++calls;
        rt::trace(a[0], rt::cast<rt::PosInfo>(a[1]));
        return Value();
    }));
    log_->setField("trace", loops);
    const std::string message = testsupport::errorOf([&] { rt::trace(Value("miss"), record()); });
    EXPECT_NE(message.find("Stack overflow"), std::string::npos) << message;
    EXPECT_EQ(calls, rt::kMaxCallDepth);
    // The default must be put back before tracing again, or the next call would loop once more.
    log_->setField("trace", saved_);
    rt::trace(Value("after"), record());
    EXPECT_EQ(written(), "Assets:106: after\n") << "the default works again";
}

}  // namespace
