// trace.cpp: the default trace operation and the classes that carry it.
#include "runtime/trace.hpp"

#include "platform/platform.hpp"
#include "runtime/convert.hpp"
#include "runtime/error.hpp"

namespace rt {

// A function-local static, so the stream exists before any static initialiser can trace. The
// reference lets callers point it elsewhere; it starts as standard output.
std::FILE*& Log::output() {
    static std::FILE* f = stdout;
    return f;
}

namespace {
Value defaultTrace() {
    // a[0] is the message and a[1] the position record. If a[1] is not a PosInfo (null, for
    // instance), the cast is empty and the prefix is dropped: a record "a.x" / 12 with message
    // "hi" writes "a.x:12: hi\n".
    return Value(function([](const Args& a) {
        auto pos = cast<PosInfo>(a[1]);
        std::string line = pos ? pos->fileName + ":" + std::to_string(pos->lineNumber) + ": " : std::string();
        line += toText(a[0]);
        line += '\n';
        platform::consoleWrite(Log::output(), line);  // a closed pipe drops the line, not the process
        return Value();
    }));
}
}  // namespace

Value& Log::traceFunction() {
    // Built on first use. Assigning through this reference, as the "trace" static's setter does,
    // replaces the operation for every later call, null included.
    static Value fn = defaultTrace();
    return fn;
}

// A null Ref becomes a null Value, so the operation always receives two arguments.
void trace(const Value& message, const Ref<PosInfo>& pos) { call(Log::traceFunction(), {message, Value(pos)}); }

void registerTraceClasses() {
    // Each setter converts the assigned value with toText or toInt, so writing by name never
    // stores a kind the field cannot hold.
    ClassBuilder<PosInfo>("rt.PosInfo", "PosInfo", nullptr)
        .field("fileName", [](PosInfo& p) { return p.fileName; },
               [](PosInfo& p, const Value& v) { p.fileName = toText(v); })
        .field("lineNumber", [](PosInfo& p) { return p.lineNumber; },
               [](PosInfo& p, const Value& v) { p.lineNumber = toInt(v); })
        .field("className", [](PosInfo& p) { return p.className; },
               [](PosInfo& p, const Value& v) { p.className = toText(v); })
        .field("methodName", [](PosInfo& p) { return p.methodName; },
               [](PosInfo& p, const Value& v) { p.methodName = toText(v); })
        .defaultCreation()
        .done();
    ClassBuilder<Log>("rt.Log", "Log", nullptr)
        .staticVar("trace", [] { return Log::traceFunction(); }, [](const Value& v) { Log::traceFunction() = v; })
        .defaultCreation()
        .done();
}

}  // namespace rt
