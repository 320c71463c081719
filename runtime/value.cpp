// value.cpp: Value's counting, accessors and equality.
#include <cassert>

#include "runtime/object.hpp"

namespace rt {

// A new string starts with a count of one, owned by this Value.
Value::Value(std::string_view s) : type_(Type::String) { u_.s = new StringData{1, std::string(s)}; }

Value::Value(Object* o) noexcept {
    // A null pointer leaves the tag at Null, so isObject() always means a live, retained pointer.
    if (o) {
        type_ = Type::Object;
        u_.o = o;
        o->retain();
    }
}

void Value::retain() const noexcept {
    if (type_ == Type::String)
        ++u_.s->refs;
    else if (type_ == Type::Object)
        u_.o->retain();
}

// The tag is reset to Null after dropping the count, so a second release does nothing.
void Value::release() noexcept {
    if (type_ == Type::String) {
        if (--u_.s->refs == 0) delete u_.s;
    } else if (type_ == Type::Object) {
        u_.o->release();
    }
    type_ = Type::Null;
}

bool Value::asBool() const noexcept {
    assert(isBool());
    return u_.b;
}
int32_t Value::asInt() const noexcept {
    assert(isInt());
    return u_.i;
}
double Value::asFloat() const noexcept {
    assert(isFloat());
    return u_.f;
}
std::string_view Value::asString() const noexcept {
    assert(isString());
    return u_.s->bytes;
}
Object* Value::asObject() const noexcept {
    assert(isObject());
    return u_.o;
}

bool operator==(const Value& a, const Value& b) noexcept {
    // Numbers compare across kinds by widening to double: Int 3 equals Float 3.0. Only after this
    // do differing tags fail.
    if (a.isNumber() && b.isNumber()) {
        double x = a.isInt() ? a.u_.i : a.u_.f;
        double y = b.isInt() ? b.u_.i : b.u_.f;
        return x == y;
    }
    if (a.type_ != b.type_) return false;
    switch (a.type_) {
        case Value::Type::Null: return true;
        case Value::Type::Bool: return a.u_.b == b.u_.b;
        // Two separate StringData holding the same bytes are equal; objects below compare by
        // identity only.
        case Value::Type::String: return a.u_.s->bytes == b.u_.s->bytes;
        case Value::Type::Object: return a.u_.o == b.u_.o;
        default: return false;
    }
}

}  // namespace rt
