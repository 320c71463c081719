// array.hpp: the growable lists and the string-keyed table of the object model.
// FloatArray is a std::vector<double> (the tile-data list), ObjectArray<T> holds references
// of one class, DynamicArray holds any values. All answer "length", "push" and "splice" by
// name through one registered class "Array".
#pragma once

#include <map>
#include <string>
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

// [SECTION] FloatArray --------------------------------------------------------------
class FloatArray final : public ArrayBase {
public:
    FloatArray() = default;
    explicit FloatArray(BlankTag) {}
    explicit FloatArray(std::vector<double> v) : items(std::move(v)) {}

    int32_t length() const noexcept override { return static_cast<int32_t>(items.size()); }
    Value at(int32_t i) const override;
    void push(const Value& v) override { items.push_back(toFloat(v)); }
    Ref<ArrayBase> splice(int32_t pos, int32_t len) override;
    // Empties the list in place, keeping its storage: what a frame does after drawing.
    void clear() noexcept { items.clear(); }

    std::vector<double> items;
};

// [SECTION] DynamicArray ------------------------------------------------------------
class DynamicArray final : public ArrayBase {
public:
    DynamicArray() = default;
    explicit DynamicArray(BlankTag) {}
    explicit DynamicArray(std::vector<Value> v) : items(std::move(v)) {}

    int32_t length() const noexcept override { return static_cast<int32_t>(items.size()); }
    Value at(int32_t i) const override;
    void push(const Value& v) override { items.push_back(v); }
    Ref<ArrayBase> splice(int32_t pos, int32_t len) override;

    std::vector<Value> items;
};

// [SECTION] ObjectArray -------------------------------------------------------------
template <class T>
class ObjectArray final : public ArrayBase {
public:
    ObjectArray() = default;
    explicit ObjectArray(BlankTag) {}

    int32_t length() const noexcept override { return static_cast<int32_t>(items.size()); }
    Value at(int32_t i) const override {
        if (i < 0 || i >= length()) return {};
        return Value(items[static_cast<size_t>(i)]);
    }
    void push(const Value& v) override { items.push_back(cast<T>(v)); }
    Ref<ArrayBase> splice(int32_t pos, int32_t len) override {
        size_t b, n;
        clampRange(static_cast<int64_t>(items.size()), pos, len, b, n);
        auto out = make<ObjectArray<T>>();
        out->items.assign(items.begin() + b, items.begin() + b + n);
        items.erase(items.begin() + b, items.begin() + b + n);
        return out;
    }

    std::vector<Ref<T>> items;
};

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

private:
    std::map<std::string, Value, std::less<>> items_;
};

}  // namespace rt
