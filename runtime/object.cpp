// object.cpp: the table-driven reflective operations, the registry and function values.
#include "runtime/object.hpp"

#include <string>
#include <unordered_set>

#include "runtime/array.hpp"
#include "runtime/error.hpp"
#include "runtime/trace.hpp"

namespace rt {

namespace {
// The value operator[] answers past the end; being static, the reference it returns never dangles.
const Value kNull;
// Set once by registerRuntimeClasses; until then Class::getClass raises the "used before
// registration" error.
const Class* g_classClass = nullptr;
}  // namespace

// [SECTION] Args --------------------------------------------------------------------
Args::Args(std::initializer_list<Value> l) { own(l.begin(), l.size()); }

// Either way the copy never points into o's inline buffer, which dies with o: owned values are
// copied into this Args' own storage.
Args::Args(const Args& o) {
    // A copy of a view stays a view; a copy of an owning list owns copies of its values.
    if (o.owned_ == 0 && !o.spill_) {
        p_ = o.p_;
        n_ = o.n_;
    } else {
        own(o.p_, o.n_);
    }
}

// owned_ counts each inline value as it is built, so the destructor destroys exactly those.
// Example: 3 values are built in buf_ and owned_ ends at 3; 10 values go to spill_ and owned_
// stays 0.
void Args::own(const Value* first, size_t n) {
    n_ = n;
    if (n <= kInline) {
        for (; owned_ < n; ++owned_) new (buf_ + owned_ * sizeof(Value)) Value(first[owned_]);
        p_ = inline_();
    } else {
        spill_ = std::make_unique<Value[]>(n);
        for (size_t i = 0; i < n; ++i) spill_[i] = first[i];
        p_ = spill_.get();
    }
}

// Only inline values need a manual destructor call; spill_ frees its own array, and a view owns
// nothing.
Args::~Args() {
    Value* v = inline_();
    for (size_t i = 0; i < owned_; ++i) v[i].~Value();
}

const Value& Args::operator[](size_t i) const noexcept { return i < n_ ? p_[i] : kNull; }

namespace detail {
const Class& checked(const Class* c, const char* what) {
    // Using a class before the registry knows it is a start-up ordering bug; it travels as
    // an error so that it ends in the "Error" box like every other start-up failure.
    if (!c) throw Error("class " + std::string(what) + " used before registration");
    return *c;
}
}  // namespace detail

// [SECTION] Object ------------------------------------------------------------------
std::string_view Object::shortName() const { return getClass().shortClassName(); }

bool Object::is(const Class& c) const { return c.test(this); }

// Walks from the object's own class up to the root, so a subclass row shadows a superclass row of
// the same name.
Value Object::getField(std::string_view name) {
    for (const Class* c = &getClass(); c; c = c->super())
        if (const Member* m = c->findOwn(name)) return m->read(this);
    return {};
}

// A row without a setter ends the walk instead of trying the superclass, so the name is refused
// even when a base has a writable row under it; the written value is answered back.
Value Object::setField(std::string_view name, const Value& v) {
    for (const Class* c = &getClass(); c; c = c->super()) {
        if (const Member* m = c->findOwn(name)) {
            if (!m->set) break;  // an operation, or a read-only field
            m->set(this, v);
            return v;
        }
    }
    throwInvalidField(name);
}

std::vector<std::string> Object::fieldList() const {
    std::vector<std::string> out;
    for (const Class* c = &getClass(); c; c = c->super())
        for (const Member& m : c->members())
            if (m.kind == Member::Kind::Field) out.push_back(m.name);
    return out;
}

std::string Object::toString() const { return std::string(shortName()); }

// [SECTION] Member ------------------------------------------------------------------
Value Member::read(Object* self) const {
    // A Method read makes a Function holding a count on self, so the receiver lives as long as
    // that function value.
    switch (kind) {
        case Kind::Field: return get(self);
        case Kind::StaticVar: return get(nullptr);
        case Kind::Method: return Value(make<Function>(Ref<Object>(self), this));
        case Kind::StaticMethod: return Value(make<Function>(Ref<Object>(), this));
    }
    return {};
}

// [SECTION] Class -------------------------------------------------------------------
const Class& Class::getClass() const { return detail::checked(g_classClass, "Class"); }

// The chain is gathered upward, then walked from the root; seen keeps a name at its first
// position. Example: root statics {x}, child statics {y, x} give x, y.
std::vector<std::string> Class::staticNames() const {
    std::vector<const Class*> chain;
    for (const Class* c = this; c; c = c->super_) chain.push_back(c);
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        for (const Member& m : (*it)->members_)
            if (m.isStatic() && seen.insert(m.name).second) out.push_back(m.name);
    return out;
}

std::vector<std::string> Class::memberNames() const {
    std::vector<std::string> out;
    for (const Member& m : members_)
        if (!m.isStatic()) out.push_back(m.name);
    return out;
}

const Member* Class::findOwn(std::string_view name) const {
    for (const Member& m : members_)
        if (m.name == name) return &m;
    return nullptr;
}

Ref<Object> Class::createInstance(const Args& args) const { return create_ ? create_(args) : nullptr; }

Ref<Object> Class::createEmpty() const { return blank_ ? blank_() : nullptr; }

// With a blank object, fields and operations answer as on any instance; otherwise only static rows
// along the chain.
Value Class::read(std::string_view name) const {
    if (Ref<Object> o = createEmpty()) return o->getField(name);
    // A class that cannot be made blank still answers its statics.
    for (const Class* c = this; c; c = c->super_)
        if (const Member* m = c->findOwn(name); m && m->isStatic()) return m->read(nullptr);
    return {};
}

Value Class::write(std::string_view name, const Value& v) const {
    if (Ref<Object> o = createEmpty()) return o->setField(name, v);
    for (const Class* c = this; c; c = c->super_)
        if (const Member* m = c->findOwn(name); m && m->isStatic() && m->set) {
            m->set(nullptr, v);
            return v;
        }
    throwInvalidField(name);
}

// [SECTION] Function ----------------------------------------------------------------
namespace {
// One counter for the whole process, shared by every call through Function::call.
int g_callDepth = 0;

// Counts one call by name for as long as it runs.
class CallDepth {
public:
    // The check comes before the increment: a throw here leaves the count as it was, and no
    // destructor runs to lower it.
    CallDepth() {
        if (g_callDepth >= kMaxCallDepth)
            throw Error("Stack overflow: more than " + std::to_string(kMaxCallDepth) + " nested calls by name");
        ++g_callDepth;
    }
    ~CallDepth() { --g_callDepth; }
    CallDepth(const CallDepth&) = delete;
    CallDepth& operator=(const CallDepth&) = delete;
};
}  // namespace

// The guard is held for the whole call; a bound member wins over a closure, and a blank function
// answers null.
Value Function::call(const Args& args) const {
    const CallDepth depth;
    if (member_) return member_->call(self_.get(), args);
    if (fn_) return fn_(args);
    return {};
}

// self_ is the only counted reference named; member_ points into a class table, not a counted
// object.
void Function::references(RefVisitor& visit) {
    visit(self_);
    // A closure may hold references the visitor cannot see; a function being freed lets
    // them go with the rest.
    if (visit.clearing()) fn_ = nullptr;
}

Ref<Function> function(Function::Fn fn) { return make<Function>(std::move(fn)); }

Value call(const Value& fn, const Args& args) {
    if (fn.isNull()) throwNullFunction();
    if (auto f = cast<Function>(fn)) return f->call(args);
    return {};
}

// The receiver argument is unused: bound functions carry their own, and closures take none.
Value callWith(const Value& fn, const Value&, const Args& args) { return call(fn, args); }

// [SECTION] Registry ----------------------------------------------------------------
Registry& Registry::get() {
    static Registry r;
    return r;
}

const Class* Registry::find(std::string_view name) const {
    for (const auto& c : classes_)
        if (c->name() == name) return c.get();
    return nullptr;
}

// Ownership passed in with c, so a refused class is freed here before raising; adopt takes over
// its initial count.
const Class& Registry::add(Class* c) {
    if (find(c->name())) {
        std::string name = c->name();
        delete c;
        throw Error("two classes registered under one name: " + name);
    }
    classes_.push_back(Ref<Class>::adopt(c));
    return *c;
}

void registerArrayClasses();
void registerTraceClasses();

// Class has no RT_CLASS, so it is built by hand; the null check registers it once, and done()
// answers the registered Function class on later calls.
void registerRuntimeClasses() {
    if (!g_classClass) {
        auto* c = new Class;
        c->name_ = "Class";
        c->short_ = "Class";
        c->test_ = [](const Object* o) { return dynamic_cast<const Class*>(o) != nullptr; };
        g_classClass = &Registry::get().add(c);
    }
    ClassBuilder<Function>("Function", "Function", nullptr)
        .createEmpty([] { return make<Function>(blank); })
        .done();
    registerArrayClasses();
    registerTraceClasses();
}

}  // namespace rt
