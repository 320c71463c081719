// array.cpp: list and table behaviour, and their one reflective class each.
#include "runtime/array.hpp"

#include <algorithm>

namespace rt {

// [SECTION] ArrayBase ---------------------------------------------------------------
void ArrayBase::clampRange(int64_t n, int32_t pos, int32_t len, size_t& begin, size_t& count) noexcept {
    // Negative pos counts back from the end and stops at 0, and len is held between 0 and what is
    // left. Example: n=5, pos=-2, len=10 gives b=3, c=min(10, 5-3)=2, so begin 3, count 2. pos=-9
    // gives b=max(0, 5-9)=0. Working in int64_t keeps n+b and n-b from overflowing.
    int64_t b = pos;
    if (b < 0) b = std::max<int64_t>(0, n + b);
    b = std::min<int64_t>(b, n);
    int64_t c = std::clamp<int64_t>(len, 0, n - b);
    begin = static_cast<size_t>(b);
    count = static_cast<size_t>(c);
}

// [SECTION] Text form ---------------------------------------------------------------
namespace {
// The lists and tables whose text is being built, outermost first. One that contains itself,
// directly or through others, prints as "[...]" or "{...}" where it recurs; nesting deeper
// than kMaxTextDepth (a chain of distinct lists) prints the same, so neither can exhaust the
// stack.
constexpr size_t kMaxTextDepth = 200;
// One plain global stack, shared by every list's and every table's toString, so a cycle through
// both kinds is caught.
std::vector<const Object*> g_printing;

class Printing {
public:
    // A cut guard pushes nothing, so the destructor pops only what this guard pushed. The stack
    // stays balanced even when building the text throws partway.
    explicit Printing(const Object* o) {
        cut_ = g_printing.size() >= kMaxTextDepth ||
               std::find(g_printing.begin(), g_printing.end(), o) != g_printing.end();
        if (!cut_) g_printing.push_back(o);
    }
    ~Printing() {
        if (!cut_) g_printing.pop_back();
    }
    Printing(const Printing&) = delete;
    Printing& operator=(const Printing&) = delete;
    bool cut() const { return cut_; }

private:
    bool cut_;
};
}  // namespace

std::string ArrayBase::toString() const {
    const Printing guard(this);
    // Example: a list a that holds itself pushes a, then toText of its element meets a again, so
    // the result is "[[...]]".
    if (guard.cut()) return "[...]";
    std::string out = "[";
    for (int32_t i = 0, n = length(); i < n; ++i) {
        if (i) out += ',';
        // An element that is a list or a table recurses through its own toString, under the same
        // guard.
        out += toText(at(i));
    }
    return out + "]";
}

// [SECTION] Conversion --------------------------------------------------------------
Ref<FloatArray> toFloatArray(const Value& v) {
    // A FloatArray comes back as the same object, not a copy, so changes to the result change the
    // source.
    if (auto f = cast<FloatArray>(v)) return f;
    auto a = cast<ArrayBase>(v);
    if (!a) return nullptr;
    auto out = make<FloatArray>();
    out->items.reserve(static_cast<size_t>(a->length()));
    for (int32_t i = 0, n = a->length(); i < n; ++i) out->items.push_back(toFloat(a->at(i)));
    return out;
}

// [SECTION] StringMap ---------------------------------------------------------------
Value StringMap::get(std::string_view key) const {
    // An absent key and a key stored with null both read as null; exists tells the two apart.
    auto it = items_.find(key);
    return it == items_.end() ? Value() : it->second;
}

bool StringMap::remove(std::string_view key) {
    auto it = items_.find(key);
    if (it == items_.end()) return false;
    items_.erase(it);
    return true;
}

std::vector<std::string> StringMap::keys() const {
    std::vector<std::string> out;
    // std::map keeps keys sorted by byte, so they come back in ascending order.
    for (const auto& [k, v] : items_) out.push_back(k);
    return out;
}

std::string StringMap::toString() const {
    const Printing guard(this);
    if (guard.cut()) return "{...}";
    std::string out = "{";
    bool first = true;
    for (const auto& [k, v] : items_) {
        if (!first) out += ", ";
        first = false;
        out += k + " => " + toText(v);
    }
    return out + "}";
}

// [SECTION] Registration ------------------------------------------------------------
namespace {
// A null key becomes the text "null", so null and the string "null" address the same entry.
std::string keyOf(const Value& v) { return v.isNull() ? std::string("null") : toText(v); }
}  // namespace

void registerArrayClasses() {
    ClassBuilder<ArrayBase>("Array", "Array", nullptr)
        .field("length", [](ArrayBase& a) { return a.length(); })
        .method("push", [](ArrayBase& a, const Args& x) {
            a.push(x[0]);
            return a.length();
        })
        .method("splice", [](ArrayBase& a, const Args& x) { return a.splice(toInt(x[0]), toInt(x[1])); })
        .create([](const Args&) { return make<DynamicArray>(); })
        .createEmpty([] { return make<DynamicArray>(); })
        .done();
    ClassBuilder<StringMap>("StringMap", "StringMap", nullptr)
        .method("get", [](StringMap& m, const Args& x) { return m.get(keyOf(x[0])); })
        .method("set", [](StringMap& m, const Args& x) { m.set(keyOf(x[0]), x[1]); })
        .method("exists", [](StringMap& m, const Args& x) { return m.exists(keyOf(x[0])); })
        .method("remove", [](StringMap& m, const Args& x) { return m.remove(keyOf(x[0])); })
        .defaultCreation()
        .done();
}

}  // namespace rt
