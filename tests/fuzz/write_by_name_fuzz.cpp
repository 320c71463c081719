// write_by_name_fuzz.cpp: libFuzzer target for writes by name, as a script makes them: any
// value (numbers at their edges, texts, other objects, the object itself, class objects)
// written under any name into instances and class objects of every registered class, then
// every field read back and the text form taken. A write either succeeds or raises the
// runtime's error; anything else (a crash, undefined behaviour, another exception) is a
// finding. Methods are not called: what they do is each class's own tests' business.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "app/module.hpp"
#include "runtime/array.hpp"
#include "runtime/error.hpp"
#include "runtime/object.hpp"

namespace {

struct Reader {
    const uint8_t* p;
    size_t n;
    uint8_t byte() {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
    std::string text() {
        const size_t len = std::min<size_t>(byte() % 24, n);
        std::string s(reinterpret_cast<const char*>(p), len);
        p += len;
        n -= len;
        return s;
    }
};

const std::vector<const rt::Class*>& classes() {
    static const std::vector<const rt::Class*> all = [] {
        rt::registerModules(app::programModules());
        rt::initModules(app::programModules());
        std::vector<const rt::Class*> v;
        for (const auto& c : rt::Registry::get().all()) v.push_back(c.get());
        return v;
    }();
    return all;
}

const double kFloats[] = {0.0, -0.0, 0.5, -1.5, 1e10, -1e10, 2147483648.0, -2147483649.0, 4294967296.0,
                          1e300, -1e300, 5e-324, std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
const int32_t kInts[] = {0, 1, -1, 2, 255, 256, 4096, 16384, 16385, 32767, 65535, 0x7FFFFFFF,
                         std::numeric_limits<int32_t>::min(), -4096};
const char* const kTexts[] = {"", "0", "1e10", "-1", "NaN", "  12px", "0xFF", "true", "null",
                              "Invalid field:", "\xff\xfe", "img/tileset.png", "fonts/../../x"};

template <class T, size_t N>
const T& pick(const T (&table)[N], uint8_t b) {
    return table[b % N];
}

rt::Value makeValue(Reader& in, const std::vector<rt::Value>& pool) {
    const uint8_t kind = in.byte();
    switch (kind % 9) {
    case 0: return rt::Value();
    case 1: return rt::Value(bool(in.byte() & 1));
    case 2: return rt::Value(pick(kInts, in.byte()));
    case 3: return rt::Value(pick(kFloats, in.byte()));
    case 4: return rt::Value(pick(kTexts, in.byte()));
    case 5: return rt::Value(in.text());
    case 6: return pool.empty() ? rt::Value() : pool[in.byte() % pool.size()];
    case 7: {
        const auto& all = classes();
        return rt::Value(const_cast<rt::Class*>(all[in.byte() % all.size()]));
    }
    default: {
        auto list = rt::make<rt::DynamicArray>();
        const int n = in.byte() % 4;
        for (int i = 0; i < n; ++i) list->push(makeValue(in, pool));
        return rt::Value(list);
    }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto& all = classes();
    Reader in{data, size};
    // A few objects to write into, and to write: blank instances and class objects.
    std::vector<rt::Value> pool;
    const int objects = 1 + in.byte() % 4;
    for (int i = 0; i < objects; ++i) {
        const rt::Class* c = all[in.byte() % all.size()];
        if (in.byte() & 1) {
            pool.push_back(rt::Value(const_cast<rt::Class*>(c)));
        } else if (rt::Ref<rt::Object> o = c->createEmpty()) {
            pool.push_back(rt::Value(o));
        }
    }
    if (pool.empty()) return 0;
    for (int writes = 0; in.n > 0 && writes < 32; ++writes) {
        rt::Object* target = pool[in.byte() % pool.size()].asObject();
        // A name the target knows (its fields, its class's statics) or any text at all.
        std::vector<std::string> names = target->fieldList();
        for (std::string& s : target->getClass().staticNames()) names.push_back(std::move(s));
        const uint8_t how = in.byte();
        const std::string name = (how & 3) && !names.empty() ? names[in.byte() % names.size()] : in.text();
        rt::Value v = makeValue(in, pool);
        try {
            target->setField(name, v);
        } catch (const rt::Error&) {
            // refused by name or by value: a defined outcome
        }
    }
    for (const rt::Value& v : pool) {
        rt::Object* o = v.asObject();
        try {
            for (const std::string& f : o->fieldList()) (void)o->getField(f);
            (void)o->toString();
        } catch (const rt::Error&) {
        }
    }
    return 0;
}
