// assets.hpp: the asset manifest (identifier -> file name and type word, filled on first
// use) and its typed lookups. An identifier not listed with the type a lookup needs is no
// failure: one trace line, and null. Loading the files is the framework's (nme/io.hpp,
// nme/bitmap.hpp); what a loader raises reaches the caller unchanged.
#pragma once

#include "nme/bitmap.hpp"
#include "nme/io.hpp"
#include "nme/text.hpp"
#include "runtime/runtime.hpp"

namespace app {

class Assets final : public rt::Object {
    RT_CLASS(Assets)
public:
    Assets() = default;
    explicit Assets(rt::BlankTag) {}

    // The four statics, in the class's own order. Writes by name may leave a table null;
    // every operation then takes that table as empty and stores nothing into it.
    static inline rt::Ref<rt::StringMap> cachedBitmapData;  // identifier -> BitmapData
    static inline bool initialized = false;
    static inline rt::Ref<rt::StringMap> resourceNames;  // identifier -> file name
    static inline rt::Ref<rt::StringMap> resourceTypes;  // identifier -> type word

    // Fills the manifest once; later calls cost one test of the flag.
    static void initialize();
    // The file name listed for the identifier, or null. Identifiers are strings or null.
    static rt::Value getResourceName(const rt::Value& id);

    static rt::Ref<nme::BitmapData> getBitmapData(const rt::Value& id, bool useCache = true);
    static rt::Ref<nme::ByteArray> getBytes(const rt::Value& id);
    static rt::Ref<nme::Font> getFont(const rt::Value& id);
    static rt::Ref<nme::Sound> getSound(const rt::Value& id);
    static rt::Value getText(const rt::Value& id);

    static void registerClass();
    // Three new empty tables and the flag false.
    static void initStatics();
};

}  // namespace app
