// trace.hpp: the process-wide trace operation and its position record. By default a trace
// writes "<fileName>:<lineNumber>: <message>\n" on standard output; the operation is a
// static of the class "rt.Log" and can be replaced by name (with null too).
#pragma once

#include <cstdio>
#include <string>

#include "runtime/object.hpp"

namespace rt {

// Where a trace comes from: four fields, readable and writable by name.
class PosInfo final : public Object {
    RT_CLASS(PosInfo)
public:
    PosInfo() = default;
    explicit PosInfo(BlankTag) {}
    PosInfo(std::string file, int32_t line, std::string cls, std::string method)
        : fileName(std::move(file)), lineNumber(line), className(std::move(cls)), methodName(std::move(method)) {}

    std::string fileName;
    int32_t lineNumber = 0;
    std::string className;
    std::string methodName;
};

class Log final : public Object {
    RT_CLASS(Log)
public:
    Log() = default;
    explicit Log(BlankTag) {}
    // The current trace operation (a function value of two arguments, or null).
    static Value& traceFunction();
    // The default operation's output stream; tests point it elsewhere.
    static std::FILE*& output();
};

// Calls the current trace operation with the message and the record; "Null Function
// Pointer" when it has been replaced by null.
void trace(const Value& message, const Ref<PosInfo>& pos);

}  // namespace rt
