// assets.cpp: the manifest, the typed lookups with their trace lines, and the face by name.
#include "app/assets.hpp"

namespace app {

namespace {
constexpr const char* kImage = "img/tileset.png";
constexpr const char* kFont = "fonts/FreebooterUpdated.ttf";

void store(const rt::Ref<rt::StringMap>& table, const char* key, const char* value) {
    if (table) table->set(key, rt::Value(value));
}

bool listed(const rt::Ref<rt::StringMap>& table, const rt::Value& id) {
    return table && id.isString() && table->exists(id.asString());
}

rt::Value lookup(const rt::Ref<rt::StringMap>& table, const rt::Value& id) {
    return listed(table, id) ? table->get(id.asString()) : rt::Value();
}

// The type word stored for the identifier equals `word` exactly.
bool typed(const rt::Value& id, std::string_view word) {
    rt::Value type = lookup(Assets::resourceTypes, id);
    return !type.isNull() && rt::toText(type) == word;
}

// A table written by name can list a type without a file name. The loader then gets the
// empty name and raises its own error; the text form of null would open a file called
// "null" beside the executable instead.
std::string fileName(const rt::Value& id) {
    return rt::toTextOrEmpty(lookup(Assets::resourceNames, id));
}

// The failure of a lookup: one trace line naming the identifier, and the null answer.
std::nullptr_t fail(const char* text, const rt::Value& id, int32_t line, const char* method) {
    std::string message = std::string(text) + "\"" + rt::toText(id) + "\"";
    rt::trace(rt::Value(message), rt::make<rt::PosInfo>("Assets", line, "nme.installer.Assets", method));
    return nullptr;
}
}  // namespace

void Assets::initStatics() {
    cachedBitmapData = rt::make<rt::StringMap>();
    initialized = false;
    resourceNames = rt::make<rt::StringMap>();
    resourceTypes = rt::make<rt::StringMap>();
}

void Assets::initialize() {
    if (initialized) return;
    store(resourceNames, kImage, kImage);
    store(resourceTypes, kImage, "image");
    store(resourceNames, kFont, kFont);
    store(resourceTypes, kFont, "font");
    initialized = true;
}

rt::Value Assets::getResourceName(const rt::Value& id) {
    initialize();
    return lookup(resourceNames, id);
}

rt::Ref<nme::BitmapData> Assets::getBitmapData(const rt::Value& id, bool useCache) {
    initialize();
    // The type test comes first, also for an identifier that is already cached.
    if (!typed(id, "image"))
        return fail("[nme.Assets] There is no BitmapData asset with an ID of ", id, 68, "getBitmapData");
    if (useCache && listed(cachedBitmapData, id)) return rt::cast<nme::BitmapData>(cachedBitmapData->get(id.asString()));
    rt::Ref<nme::BitmapData> bitmap = nme::BitmapData::load(fileName(id));
    if (useCache && cachedBitmapData) cachedBitmapData->set(id.asString(), rt::Value(bitmap));
    return bitmap;
}

rt::Ref<nme::ByteArray> Assets::getBytes(const rt::Value& id) {
    initialize();
    if (!listed(resourceNames, id))
        return fail("[nme.Assets] There is no String or ByteArray asset with an ID of ", id, 87, "getBytes");
    return nme::ByteArray::readFile(fileName(id));
}

rt::Ref<nme::Font> Assets::getFont(const rt::Value& id) {
    initialize();
    if (!typed(id, "font")) return fail("[nme.Assets] There is no Font asset with an ID of ", id, 106, "getFont");
    return rt::make<nme::Font>(fileName(id));
}

rt::Ref<nme::Sound> Assets::getSound(const rt::Value& id) {
    initialize();
    bool music;
    if (typed(id, "sound"))
        music = false;
    else if (typed(id, "music"))
        music = true;
    else
        return fail("[nme.Assets] There is no Sound asset with an ID of ", id, 142, "getSound");
    return rt::make<nme::Sound>(rt::make<nme::URLRequest>(fileName(id)), nullptr, music);
}

rt::Value Assets::getText(const rt::Value& id) {
    rt::Ref<nme::ByteArray> bytes = getBytes(id);
    if (!bytes) return {};
    return rt::Value(bytes->readUTFBytes(bytes->length()));
}

// [SECTION] Face by name ------------------------------------------------------------
namespace {
// A string-keyed table is stored as it is; anything else leaves the static without one.
template <rt::Ref<rt::StringMap>* Table>
void tableRow(rt::ClassBuilder<Assets>& b, const char* name) {
    b.staticVar(name, [] { return *Table; }, [](const rt::Value& v) { *Table = rt::cast<rt::StringMap>(v); });
}
}  // namespace

void Assets::registerClass() {
    rt::ClassBuilder<Assets> b("nme.installer.Assets", "Assets", nullptr);
    tableRow<&Assets::cachedBitmapData>(b, "cachedBitmapData");
    b.staticVar("initialized", [] { return initialized; }, [](const rt::Value& v) { initialized = rt::toInt(v) != 0; });
    tableRow<&Assets::resourceNames>(b, "resourceNames");
    tableRow<&Assets::resourceTypes>(b, "resourceTypes");
    b.staticMethod("initialize", [](rt::Args) { initialize(); })
        .staticMethod("getBitmapData", [](const rt::Args& a) {
            // Left out or null, the second argument is the default: cache.
            const bool useCache = a[1].isNull() || rt::toInt(a[1]) != 0;
            return getBitmapData(rt::toStringValue(a[0]), useCache);
        })
        .staticMethod("getBytes", [](const rt::Args& a) { return getBytes(rt::toStringValue(a[0])); })
        .staticMethod("getFont", [](const rt::Args& a) { return getFont(rt::toStringValue(a[0])); })
        .staticMethod("getResourceName", [](const rt::Args& a) { return getResourceName(rt::toStringValue(a[0])); })
        .staticMethod("getSound", [](const rt::Args& a) { return getSound(rt::toStringValue(a[0])); })
        .staticMethod("getText", [](const rt::Args& a) { return getText(rt::toStringValue(a[0])); })
        .defaultCreation()
        .done();
}

}  // namespace app
