// array.hpp: the growable lists and the string-keyed table of the object model.
// One template, ArrayOf<E>, makes FloatArray (the tile-data list), ObjectArray<T> (references
// of one class) and DynamicArray (any values). All answer "length", "push" and "splice" by
// name through one registered class "Array".
#pragma once

#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "runtime/convert.hpp"
#include "runtime/object.hpp"

namespace rt {

// [SECTION] ArrayBase ---------------------------------------------------------------
class ArrayBase : public Object {
    RT_CLASS(ArrayBase)
public:
    virtual int32_t length() const noexcept = 0;
    virtual Value at(int32_t i) const = 0;  // out of range: null
    virtual void push(const Value& v) = 0;
    // Removes len elements from pos (negative pos counts from the end; both clamped) and
    // answers them as a new array of the same kind.
    virtual Ref<ArrayBase> splice(int32_t pos, int32_t len) = 0;
    std::string toString() const override;

protected:
    // Clamps a splice request to [begin, begin+count) inside a list of n elements.
    static void clampRange(int64_t n, int32_t pos, int32_t len, size_t& begin, size_t& count) noexcept;
};

// [SECTION] ArrayOf -----------------------------------------------------------------
// How a list of E takes a value in and gives one out: floats in their float form, any
// value as it is, references to T by class conversion (anything else becomes null).
template <class E>
struct ArrayElement;
template <>
struct ArrayElement<double> {
    static double in(const Value& v) noexcept { return toFloat(v); }
    static Value out(double d) noexcept { return Value(d); }
};
template <>
struct ArrayElement<Value> {
    static const Value& in(const Value& v) noexcept { return v; }
    static const Value& out(const Value& v) noexcept { return v; }
};
template <class T>
struct ArrayElement<Ref<T>> {
    static Ref<T> in(const Value& v) noexcept { return cast<T>(v); }
    static Value out(const Ref<T>& r) noexcept { return Value(r); }
};

// A growable list of E over a std::vector<E>; items is public so hot loops walk it
// directly, by reference, touching no count.
template <class E>
class ArrayOf final : public ArrayBase {
public:
    ArrayOf() = default;
    explicit ArrayOf(BlankTag) {}
    explicit ArrayOf(std::vector<E> v) : items(std::move(v)) {}

    int32_t length() const noexcept override { return static_cast<int32_t>(items.size()); }
    Value at(int32_t i) const override {
        if (i < 0 || i >= length()) return {};
        return ArrayElement<E>::out(items[static_cast<size_t>(i)]);
    }
    void push(const Value& v) override { items.push_back(ArrayElement<E>::in(v)); }
    Ref<ArrayBase> splice(int32_t pos, int32_t len) override {
        size_t b, n;
        clampRange(static_cast<int64_t>(items.size()), pos, len, b, n);
        const auto first = items.begin() + static_cast<ptrdiff_t>(b);
        const auto last = first + static_cast<ptrdiff_t>(n);
        auto out = make<ArrayOf>(std::vector<E>(first, last));
        items.erase(first, last);
        return out;
    }
    // Empties the list in place, keeping its storage: what a frame does after drawing.
    void clear() noexcept { items.clear(); }
    void references(RefVisitor& visit) override {
        if constexpr (!std::is_same_v<E, double>)
            for (E& e : items) visit(e);
    }

    std::vector<E> items;
};

// The tile-data list.
using FloatArray = ArrayOf<double>;
// A list of any values.
using DynamicArray = ArrayOf<Value>;
// A list of references of one class.
template <class T>
using ObjectArray = ArrayOf<Ref<T>>;

// Copies any list element by element into a float list, each element in its float form;
// a FloatArray is answered as it is. Not a list: null.
Ref<FloatArray> toFloatArray(const Value& v);

// [SECTION] StringMap ---------------------------------------------------------------
// String-keyed table: keys match byte for byte; a read of an absent key gives null.
class StringMap final : public Object {
    RT_CLASS(StringMap)
public:
    StringMap() = default;
    explicit StringMap(BlankTag) {}

    void set(std::string_view key, const Value& v) { items_[std::string(key)] = v; }
    Value get(std::string_view key) const;
    bool exists(std::string_view key) const { return items_.find(key) != items_.end(); }
    bool remove(std::string_view key);
    size_t size() const noexcept { return items_.size(); }
    std::vector<std::string> keys() const;
    std::string toString() const override;
    void references(RefVisitor& visit) override {
        for (auto& [key, value] : items_) visit(value);
    }

private:
    std::map<std::string, Value, std::less<>> items_;
};

}  // namespace rt
