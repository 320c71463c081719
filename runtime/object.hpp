// object.hpp: the base object with its reflective operations, the class registry, and
// function values. Each class declares its reflective face in ONE table (a ClassBuilder
// chain in its registration function); the base object answers every by-name operation
// from those tables, walking the superclass chain. Arrays and maps are array.hpp's.
//
// Index: [SECTION] Args, [SECTION] RefVisitor, [SECTION] Object, [SECTION] Member,
//        [SECTION] Class, [SECTION] Function, [SECTION] ClassBuilder, [SECTION] Registry
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "runtime/value.hpp"

namespace rt {

class Class;
class Function;
class Object;
class RefVisitor;

// [SECTION] Args --------------------------------------------------------------------
// An argument list. Reading past its end gives null: an argument the caller left out
// counts as null, and one it added beyond the operation's arity is ignored.
// A braced list is copied into the Args itself (inline up to kInline values), so an Args
// never outlives what it holds: `Args a = {x}; call(f, a);` is sound. Built from a vector
// or a span it is a view of the caller's storage, which must outlast it; a temporary
// vector is refused for that reason.
class Args {
public:
    static constexpr size_t kInline = 8;

    Args() noexcept = default;
    Args(std::initializer_list<Value> l);
    Args(std::span<const Value> s) noexcept : p_(s.data()), n_(s.size()) {}
    Args(const std::vector<Value>& v) noexcept : p_(v.data()), n_(v.size()) {}
    Args(std::vector<Value>&&) = delete;
    Args(const Args& o);
    Args& operator=(const Args&) = delete;
    ~Args();

    const Value& operator[](size_t i) const noexcept;
    size_t size() const noexcept { return n_; }
    bool empty() const noexcept { return n_ == 0; }

private:
    void own(const Value* first, size_t n);
    Value* inline_() noexcept { return std::launder(reinterpret_cast<Value*>(buf_)); }

    const Value* p_ = nullptr;
    size_t n_ = 0;
    size_t owned_ = 0;                     // values constructed in buf_ (0: a view or spilled)
    std::unique_ptr<Value[]> spill_;       // a braced list longer than kInline
    alignas(Value) unsigned char buf_[kInline * sizeof(Value)];
};

// [SECTION] RefVisitor --------------------------------------------------------------
// Takes the references an object declares (Object::references). The collector uses one
// visitor to read them and another to let them go when it frees a cycle.
class RefVisitor {
public:
    template <class T>
    void operator()(Ref<T>& r) {
        if (!r) return;
        if (clearing()) r = nullptr;
        else visit(r.get());
    }
    void operator()(Value& v) {
        if (!v.isObject()) return;
        if (clearing()) v = Value();
        else visit(v.asObject());
    }
    // True when the references are being let go: the object is garbage and about to go.
    // Holders the visitor cannot reach (a closure, say) may drop theirs too.
    virtual bool clearing() const { return false; }

protected:
    ~RefVisitor() = default;
    virtual void visit(Object* o) = 0;
};

// [SECTION] Object ------------------------------------------------------------------
class Object {
public:
    Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    // Leaves the collector's candidate list (also when a constructor below throws).
    virtual ~Object();

    // The class object; every registered class answers its own (RT_CLASS below).
    virtual const Class& getClass() const = 0;

    // Reflective operations, answered from the class tables of the chain.
    std::string_view shortName() const;
    bool is(const Class& c) const;                                // type test
    virtual Value getField(std::string_view name);                // unknown: null
    virtual Value setField(std::string_view name, const Value& v);  // unknown or not writable: "Invalid field:<name>"
    std::vector<std::string> fieldList() const;                   // own fields first, then the superclass's
    virtual std::string toString() const;                         // text form

    void retain() noexcept { ++refs_; }
    // An object whose count drops but not to zero may have just been cut loose with a cycle
    // of references: it becomes a candidate for the cycle collector (collector.hpp).
    void release() noexcept {
        if (--refs_ == 0) delete this;
        else if (!(gcFlags_ & kCandidate)) becomeCandidate();
    }
    uint32_t refCount() const noexcept { return refs_; }

    // Every counted reference this object holds (Ref and Value fields, lists of them,
    // listeners, a bound function's receiver), each handed to the visitor once. What a class
    // leaves out only keeps objects alive longer; what it names must be a counted reference
    // it really holds. An override calls its base class's first. When the visitor is
    // clearing, what the object lets go of may live on: any raw pointer it keeps back to the
    // object (a child's parent, say) must be undone there too.
    virtual void references(RefVisitor& visit);

private:
    friend class Collector;
    friend class CandidateList;
    static constexpr uint8_t kCandidate = 1, kInGraph = 2, kLive = 4;
    // Links the object into the candidate list through its own two pointers: becoming a
    // candidate allocates nothing, so release stays unable to throw.
    void becomeCandidate() noexcept;

    uint32_t refs_ = 1;
    uint8_t gcFlags_ = 0;
    int64_t gcRefs_ = 0;  // the collector's count of references from outside its graph
    Object* gcPrev_ = nullptr;  // neighbours in the candidate list while a candidate
    Object* gcNext_ = nullptr;
};

// Makes a counted object: the only way objects are created. An object is born holding one
// count, which make hands to the Ref it answers; so a constructor may make and drop
// references to itself (a bound function value, say) without deleting itself.
template <class T, class... A>
Ref<T> make(A&&... a) {
    return Ref<T>::adopt(new T(std::forward<A>(a)...));
}

// Creation without constructor: every class has a constructor taking this tag that runs
// none of its own construction logic and leaves fields at zero or null.
struct BlankTag {
    explicit BlankTag() = default;
};
inline constexpr BlankTag blank{};

template <class T>
void Ref<T>::retain() noexcept {
    if (p_) p_->retain();
}
template <class T>
void Ref<T>::release() noexcept {
    if (p_) p_->release();
}

// [SECTION] Member ------------------------------------------------------------------
// One row of a class's reflective table.
struct Member {
    enum class Kind : uint8_t { Field, Method, StaticVar, StaticMethod };
    std::string name;
    Kind kind;
    std::function<Value(Object*)> get;               // Field, StaticVar (self is null for statics)
    std::function<void(Object*, const Value&)> set;  // empty: not writable
    std::function<Value(Object*, const Args&)> call;        // Method, StaticMethod
    bool isStatic() const { return kind == Kind::StaticVar || kind == Kind::StaticMethod; }
    // Read by name: a field's value, or a new function value for an operation.
    Value read(Object* self) const;
};

// [SECTION] Class -------------------------------------------------------------------
class Class final : public Object {
public:
    const Class& getClass() const override;

    const std::string& name() const { return name_; }
    const std::string& shortClassName() const { return short_; }
    const Class* super() const { return super_; }
    bool test(const Object* o) const { return o && test_(o); }  // type test

    // Static names: the root ancestor's first, then each descendant's, each name once.
    std::vector<std::string> staticNames() const;
    // Member names of this class alone, in declaration order.
    std::vector<std::string> memberNames() const;
    const Member* findOwn(std::string_view name) const;
    const std::vector<Member>& members() const { return members_; }

    // Creation from an argument list (null when the class cannot be created), and
    // creation without constructor.
    Ref<Object> createInstance(const Args& args) const;
    Ref<Object> createEmpty() const;

    // Access by name on a class is answered through a blank object. A class object never
    // changes, so these also serve through a const class.
    Value read(std::string_view name) const;
    Value write(std::string_view name, const Value& v) const;
    Value getField(std::string_view name) override { return read(name); }
    Value setField(std::string_view name, const Value& v) override { return write(name, v); }
    std::string toString() const override { return name_; }

private:
    template <class T>
    friend class ClassBuilder;
    friend class Registry;
    friend void registerRuntimeClasses();
    Class() = default;

    std::string name_, short_;
    const Class* super_ = nullptr;
    bool (*test_)(const Object*) = nullptr;
    std::vector<Member> members_;  // statics and members, each kind in declaration order
    std::function<Ref<Object>(const Args&)> create_;
    std::function<Ref<Object>()> blank_;
};

// Declares the class object of T; put it first in the class body of every class that
// registers with a ClassBuilder.
#define RT_CLASS(T)                                                                  \
public:                                                                              \
    using RtClassSelf = T;                                                           \
    static inline const ::rt::Class* class_ = nullptr;                              \
    static const ::rt::Class& staticClass() { return ::rt::detail::checked(class_, #T); } \
    const ::rt::Class& getClass() const override { return staticClass(); }          \
                                                                                     \
private:

namespace detail {
const Class& checked(const Class* c, const char* what);
}

// [SECTION] Function ----------------------------------------------------------------
// An operation taken as a value: bound to its object for member operations, bound to
// nothing for statics and closures. A new one is made on every read by name.
class Function final : public Object {
    RT_CLASS(Function)
public:
    using Fn = std::function<Value(const Args&)>;
    explicit Function(Fn fn) : fn_(std::move(fn)) {}
    Function(Ref<Object> self, const Member* m) : self_(std::move(self)), member_(m) {}
    explicit Function(BlankTag) {}

    Value call(const Args& args) const;
    Object* receiver() const { return self_.get(); }
    std::string toString() const override { return "<function>"; }
    void references(RefVisitor& visit) override;

private:
    Ref<Object> self_;
    const Member* member_ = nullptr;
    Fn fn_;
};

Ref<Function> function(Function::Fn fn);

// Calls by name nest at most this deep: a chain of them (an operation that calls itself
// through a replaced trace, say) raises "Stack overflow: ..." to its caller long before the
// C++ stack runs out.
inline constexpr int kMaxCallDepth = 1000;

// Calls a dynamic value: null raises "Null Function Pointer"; a value that is not a
// function is called with no effect and answers null.
Value call(const Value& fn, const Args& args);
// The same with a receiver: bound functions ignore it (they carry their own).
Value callWith(const Value& fn, const Value& receiver, const Args& args);

// [SECTION] ClassBuilder ------------------------------------------------------------
// Registration of one class: name, superclass, type test, static and member names with
// their behaviour, creation. Rows are listed in the order the class's face gives them.
template <class T>
class ClassBuilder {
public:
    // A class without its own RT_CLASS would find its base's class object here, register
    // as the base and drop its own table: refuse it at compile time.
    static_assert(std::is_same_v<typename T::RtClassSelf, T>,
                  "a registered class declares RT_CLASS(itself) first in its body");

    ClassBuilder(std::string name, std::string shortName, const Class* super) : c_(new Class) {
        c_->name_ = std::move(name);
        c_->short_ = std::move(shortName);
        c_->super_ = super;
        c_->test_ = [](const Object* o) { return dynamic_cast<const T*>(o) != nullptr; };
    }

    // A field read and written through the given functions; no setter = read-only.
    template <class G, class S = std::nullptr_t>
    ClassBuilder& field(std::string_view name, G get, S set = nullptr) {
        Member m{std::string(name), Member::Kind::Field, {}, {}, {}};
        m.get = [get](Object* o) { return Value(get(static_cast<T&>(*o))); };
        if constexpr (!std::is_same_v<S, std::nullptr_t>)
            m.set = [set](Object* o, const Value& v) { set(static_cast<T&>(*o), v); };
        c_->members_.push_back(std::move(m));
        return *this;
    }
    template <class F>
    ClassBuilder& method(std::string_view name, F fn) {
        Member m{std::string(name), Member::Kind::Method, {}, {}, {}};
        m.call = [fn](Object* o, const Args& a) { return invoke(fn, static_cast<T&>(*o), a); };
        c_->members_.push_back(std::move(m));
        return *this;
    }
    template <class G, class S = std::nullptr_t>
    ClassBuilder& staticVar(std::string_view name, G get, S set = nullptr) {
        Member m{std::string(name), Member::Kind::StaticVar, {}, {}, {}};
        m.get = [get](Object*) { return Value(get()); };
        if constexpr (!std::is_same_v<S, std::nullptr_t>) m.set = [set](Object*, const Value& v) { set(v); };
        c_->members_.push_back(std::move(m));
        return *this;
    }
    template <class F>
    ClassBuilder& staticMethod(std::string_view name, F fn) {
        Member m{std::string(name), Member::Kind::StaticMethod, {}, {}, {}};
        m.call = [fn](Object*, const Args& a) {
            if constexpr (std::is_void_v<std::invoke_result_t<F, const Args&>>) {
                fn(a);
                return Value();
            } else {
                return Value(fn(a));
            }
        };
        c_->members_.push_back(std::move(m));
        return *this;
    }
    template <class F>
    ClassBuilder& create(F fn) {
        c_->create_ = [fn](const Args& a) { return Ref<Object>(fn(a)); };
        return *this;
    }
    template <class F>
    ClassBuilder& createEmpty(F fn) {
        c_->blank_ = [fn]() { return Ref<Object>(fn()); };
        return *this;
    }
    // The usual pair: creation by reflection runs the default constructor, creation
    // without constructor uses the BlankTag constructor.
    ClassBuilder& defaultCreation() {
        create([](const Args&) { return make<T>(); });
        return createEmpty([] { return make<T>(blank); });
    }

    // Registers the class and makes it T's class object. Registering T again answers the
    // class it already has, so a test fixture may register everything more than once.
    const Class& done();

    ~ClassBuilder() { delete c_; }  // a builder dropped before done() registers nothing
    ClassBuilder(const ClassBuilder&) = delete;
    ClassBuilder& operator=(const ClassBuilder&) = delete;

private:
    template <class F>
    static Value invoke(const F& fn, T& self, const Args& a) {
        if constexpr (std::is_void_v<std::invoke_result_t<F, T&, const Args&>>) {
            fn(self, a);
            return Value();
        } else {
            return Value(fn(self, a));
        }
    }
    Class* c_;
};

// [SECTION] Registry ----------------------------------------------------------------
class Registry {
public:
    static Registry& get();
    const Class* find(std::string_view name) const;
    // Every registered class, in registration order (for tools that visit them all).
    const std::vector<Ref<Class>>& all() const { return classes_; }
    // Takes ownership. A second class under a registered name raises an error naming it
    // (and frees the class): a start-up failure for the "Error" box.
    const Class& add(Class* c);

private:
    std::vector<Ref<Class>> classes_;
};

template <class T>
const Class& ClassBuilder<T>::done() {
    Class* c = std::exchange(c_, nullptr);
    if (T::class_) {
        delete c;
        return *T::class_;
    }
    const Class& added = Registry::get().add(c);
    T::class_ = &added;
    return added;
}

// Registers the runtime's own classes (Class, Function, arrays, maps, the trace record).
void registerRuntimeClasses();

}  // namespace rt
