// value.hpp: the dynamic value every by-name operation trades in, and the intrusive
// reference that keeps objects alive. What the kinds mean lives here; conversions between
// them are convert.hpp's, objects and classes are object.hpp's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace rt {

class Object;

// [SECTION] Ref ---------------------------------------------------------------------
// Objects are shared by reference and counted intrusively (non-atomic: the object model
// lives on one thread). Nothing is ever released explicitly: an object goes when the last
// Ref to it goes. Hot loops walk containers of Ref by reference, so they touch no count.
template <class T>
class Ref {
public:
    Ref() noexcept = default;
    Ref(std::nullptr_t) noexcept {}
    Ref(T* p) noexcept : p_(p) { retain(); }
    Ref(const Ref& o) noexcept : p_(o.p_) { retain(); }
    Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    template <class U>
    Ref(const Ref<U>& o) noexcept : p_(o.get()) { retain(); }
    ~Ref() { release(); }
    Ref& operator=(Ref o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    // Takes over a count the pointer already holds (a new object's birth count).
    static Ref adopt(T* p) noexcept {
        Ref r;
        r.p_ = p;
        return r;
    }
    T* get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    T& operator*() const noexcept { return *p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    friend bool operator==(const Ref& a, const Ref& b) noexcept { return a.p_ == b.p_; }
    friend bool operator==(const Ref& a, std::nullptr_t) noexcept { return a.p_ == nullptr; }

private:
    void retain() noexcept;
    void release() noexcept;
    T* p_ = nullptr;
};

// Shared, immutable bytes behind a String value. Strings compare byte for byte.
struct StringData {
    uint32_t refs = 1;
    std::string bytes;
};

// [SECTION] Value -------------------------------------------------------------------
// Layout: one tag byte and an 8-byte payload.
//   Null   : no payload.                         isNull()
//   Bool   : b.                                   isBool()   asBool()   Value(bool)
//   Int    : i, 32-bit signed.                    isInt()    asInt()    Value(int32_t)
//   Float  : f, 64-bit IEEE.                      isFloat()  asFloat()  Value(double)
//   String : s, counted StringData (bytes).       isString() asString() Value(string_view)
//   Object : o, counted Object (arrays, maps, functions, classes, instances).
//                                                 isObject() asObject() Value(Ref<T>)
// asX() on the wrong kind is a programming error (asserted); conversions that never fail
// are in convert.hpp.
class Value {
public:
    enum class Type : uint8_t { Null, Bool, Int, Float, String, Object };

    Value() noexcept {}
    Value(std::nullptr_t) noexcept {}
    Value(bool b) noexcept : type_(Type::Bool) { u_.b = b; }
    Value(int32_t i) noexcept : type_(Type::Int) { u_.i = i; }
    Value(double f) noexcept : type_(Type::Float) { u_.f = f; }
    Value(const char* s) : Value(std::string_view(s)) {}
    Value(std::string_view s);
    Value(const std::string& s) : Value(std::string_view(s)) {}
    Value(Object* o) noexcept;
    template <class T>
    Value(const Ref<T>& r) noexcept : Value(static_cast<Object*>(r.get())) {}
    // Other integer and pointer types would convert silently to bool or int: refuse them.
    Value(int64_t) = delete;
    Value(uint32_t) = delete;
    Value(uint64_t) = delete;
    Value(const void*) = delete;

    Value(const Value& o) noexcept : type_(o.type_), u_(o.u_) { retain(); }
    Value(Value&& o) noexcept : type_(o.type_), u_(o.u_) { o.type_ = Type::Null; }
    Value& operator=(Value o) noexcept {
        std::swap(type_, o.type_);
        std::swap(u_, o.u_);
        return *this;
    }
    ~Value() { release(); }

    Type type() const noexcept { return type_; }
    bool isNull() const noexcept { return type_ == Type::Null; }
    bool isBool() const noexcept { return type_ == Type::Bool; }
    bool isInt() const noexcept { return type_ == Type::Int; }
    bool isFloat() const noexcept { return type_ == Type::Float; }
    bool isNumber() const noexcept { return type_ == Type::Int || type_ == Type::Float; }
    bool isString() const noexcept { return type_ == Type::String; }
    bool isObject() const noexcept { return type_ == Type::Object; }

    bool asBool() const noexcept;
    int32_t asInt() const noexcept;
    double asFloat() const noexcept;
    std::string_view asString() const noexcept;
    Object* asObject() const noexcept;

    // Identity for objects, equality of contents for the rest (strings byte for byte).
    friend bool operator==(const Value& a, const Value& b) noexcept;

private:
    void retain() const noexcept;
    void release() noexcept;

    Type type_ = Type::Null;
    union Payload {
        bool b;
        int32_t i;
        double f;
        StringData* s;
        Object* o;
    } u_{};
};

static_assert(sizeof(Value) == 16, "a Value is a tag and one 8-byte payload");

}  // namespace rt
