// assets_test.cpp: the asset manifest (filling, exact matching, the face by name, tables
// written by name) and its typed lookups (trace lines, the bitmap cache, the entry's own
// lookup, broken files behind a listed name). The loaders on their own are tests/nme's.
//
// Index: [SECTION] Fixture, [SECTION] Manifest, [SECTION] Face by name,
//        [SECTION] Trace lines, [SECTION] Contents, [SECTION] Bitmap cache,
//        [SECTION] Entry lookup, [SECTION] Broken files
#include <gtest/gtest.h>

#include "tests/support/errors.hpp"
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/application_main.hpp"
#include "app/assets.hpp"
#include "platform/platform.hpp"
#include "runtime/trace.hpp"
#include "tests/app/app_fixture.hpp"

using testsupport::errorOf;

namespace {

using app::Assets;
using rt::Value;

constexpr const char* kImage = "img/tileset.png";
constexpr const char* kFont = "fonts/FreebooterUpdated.ttf";

// A static operation of the manifest read by name and called with args.
Value callByName(const char* name, rt::Args args) { return rt::call(Assets::staticClass().read(name), args); }

// [SECTION] Fixture ----------------------------------------------------------------------
// A fresh manifest, the default trace pointed at a temporary file, and the trace operation
// put back afterwards whatever the test wrote into "rt.Log".
class AssetsTest : public apptest::AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        Assets::initStatics();
        savedTrace_ = rt::Log::traceFunction();
        traceFile_ = std::tmpfile();
        ASSERT_NE(traceFile_, nullptr);
        rt::Log::output() = traceFile_;
    }
    void TearDown() override {
        rt::Log::traceFunction() = savedTrace_;
        rt::Log::output() = stdout;
        std::fclose(traceFile_);
        for (const std::string& p : made_) std::filesystem::remove_all(p);
        Assets::initStatics();
        AppTest::TearDown();
    }

    // Everything the default trace has written so far; the next call sees only what follows.
    std::string traced() {
        std::string out;
        std::fflush(traceFile_);
        std::rewind(traceFile_);
        for (int c; (c = std::fgetc(traceFile_)) != EOF;) out.push_back(char(c));
        std::fclose(traceFile_);
        traceFile_ = std::tmpfile();
        rt::Log::output() = traceFile_;
        return out;
    }

    // Writes a file of its own, removed after the test, and answers its absolute path.
    std::string writeFile(const std::string& name, const std::string& bytes) {
        const std::string path = (std::filesystem::temp_directory_path() /
                                  ("assets_test_" + std::to_string(::getpid()) + "_" + name))
                                     .string();
        std::ofstream(path, std::ios::binary) << bytes;
        made_.push_back(path);
        return path;
    }

    static const rt::Class& cls() { return Assets::staticClass(); }
    static const rt::Class& logClass() { return *rt::Registry::get().find("rt.Log"); }


private:
    Value savedTrace_;
    std::FILE* traceFile_ = nullptr;
    std::vector<std::string> made_;
};

std::string fileBytes(const char* relative) {
    std::ifstream in(platform::executableDir() + "/" + relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// [SECTION] Manifest ---------------------------------------------------------------------

TEST_F(AssetsTest, StartsEmptyAndUnfilled) {
    const Value flag = cls().read("initialized");
    ASSERT_TRUE(flag.isBool());
    EXPECT_FALSE(flag.asBool());
    for (const char* table : {"cachedBitmapData", "resourceNames", "resourceTypes"}) {
        auto map = rt::cast<rt::StringMap>(cls().read(table));
        ASSERT_TRUE(map) << table;
        EXPECT_EQ(map->size(), 0u) << table;
    }
    // The table read by name is the static itself, not a copy.
    EXPECT_EQ(cls().read("resourceNames"), Value(Assets::resourceNames));
}

TEST_F(AssetsTest, FillsTheTwoFilesOnFirstUse) {
    EXPECT_EQ(Assets::getResourceName(Value(kImage)), Value(kImage));
    EXPECT_TRUE(Assets::initialized);
    EXPECT_EQ(Assets::getResourceName(Value(kFont)), Value(kFont));
    EXPECT_EQ(Assets::resourceTypes->get(kImage), Value("image"));
    EXPECT_EQ(Assets::resourceTypes->get(kFont), Value("font"));
    EXPECT_EQ(Assets::cachedBitmapData->size(), 0u) << "filling loads nothing";
    EXPECT_EQ(traced(), "");
}

// Each of these misses, silently, and still leaves the manifest filled: the lookup of a
// name fills first and matches after.
TEST_F(AssetsTest, NamesMatchExactlyAndAMissStillFills) {
    const Value misses[] = {Value("icon.png"),        Value(),
                            Value(""),                Value("IMG/TILESET.PNG"),
                            Value("img/tileset.png "), Value(" img/tileset.png"),
                            Value("tileset.png"),     Value("FreebooterUpdated.ttf"),
                            Value("img\\tileset.png"), Value(std::string("img/tileset.png\0", 16))};
    for (const Value& id : misses) {
        Assets::initStatics();
        EXPECT_TRUE(Assets::getResourceName(id).isNull()) << rt::toText(id);
        EXPECT_TRUE(Assets::initialized) << rt::toText(id);
        EXPECT_EQ(Assets::resourceNames->size(), 2u) << rt::toText(id);
    }
    EXPECT_EQ(traced(), "") << "getResourceName never traces";
}

TEST_F(AssetsTest, ASecondInitializeChangesNothing) {
    Assets::initialize();
    Assets::initialize();
    EXPECT_EQ(Assets::resourceNames->keys(), (std::vector<std::string>{kFont, kImage}));
    EXPECT_EQ(Assets::resourceTypes->keys(), (std::vector<std::string>{kFont, kImage}));
    // While the flag is set the tables are left alone, even an entry changed behind its back.
    Assets::resourceTypes->set(kImage, Value("changed"));
    rt::call(cls().read("initialize"), {});
    EXPECT_EQ(Assets::resourceTypes->get(kImage), Value("changed"));
}

// [SECTION] Face by name -----------------------------------------------------------------

TEST_F(AssetsTest, ReflectiveFace) {
    EXPECT_EQ(cls().name(), "nme.installer.Assets");
    EXPECT_EQ(cls().shortClassName(), "Assets");
    EXPECT_EQ(cls().super(), nullptr);
    EXPECT_EQ(cls().staticNames(),
              (std::vector<std::string>{"cachedBitmapData", "initialized", "resourceNames", "resourceTypes",
                                        "initialize", "getBitmapData", "getBytes", "getFont", "getResourceName",
                                        "getSound", "getText"}));
    EXPECT_TRUE(cls().memberNames().empty());
    rt::Ref<rt::Object> made = cls().createInstance({Value(1), Value("x")});
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->fieldList().empty());
    EXPECT_EQ(made->shortName(), "Assets");
    EXPECT_TRUE(cls().read("Initialized").isNull());
    EXPECT_TRUE(cls().read("getAsset").isNull());

    // Called by name, initialize answers null and getResourceName takes a string form.
    EXPECT_TRUE(rt::call(cls().read("initialize"), {Value(5)}).isNull());
    EXPECT_TRUE(Assets::initialized);
    EXPECT_EQ(callByName("getResourceName", {Value(kFont)}), Value(kFont));
    EXPECT_TRUE(callByName("getResourceName", {Value(3)}).isNull());
    EXPECT_TRUE(callByName("getResourceName", {}).isNull());
}

// An instance answers the statics exactly as the class does.
TEST_F(AssetsTest, AnInstanceReadsAndWritesTheStatics) {
    rt::Ref<rt::Object> a = cls().createEmpty();
    EXPECT_EQ(a->getField("resourceTypes"), Value(Assets::resourceTypes));
    a->setField("initialized", Value(1));
    EXPECT_TRUE(Assets::initialized);
    EXPECT_EQ(a->getField("initialized"), Value(true));
    // The flag was set by hand, so nothing fills the tables.
    EXPECT_TRUE(rt::call(a->getField("getResourceName"), {Value(kImage)}).isNull());
    EXPECT_EQ(Assets::resourceNames->size(), 0u);
}

TEST_F(AssetsTest, InitializedTakesTheIntegerFormAndAnswersWhatWasPassed) {
    auto other = rt::make<rt::StringMap>();
    const struct {
        Value v;
        bool stored;
    } cases[] = {
        {Value(0.5), false},   {Value("true"), false}, {Value(1.5), true},   {Value("1"), true},
        {Value(-1.5), true},   {Value(""), false},     {Value("0"), false},  {Value(true), true},
        {Value(), false},      {Value(false), false},  {Value(-0.9), false}, {Value("  7x"), true},
        {Value("-3"), true},   {Value("x1"), false},   {Value(other), false}, {Value(2147483647), true},
    };
    for (const auto& k : cases) {
        Assets::initialized = !k.stored;  // so that the write has to change it
        const Value answered = cls().write("initialized", k.v);
        EXPECT_EQ(Assets::initialized, k.stored) << rt::toText(k.v);
        EXPECT_EQ(answered, k.v) << rt::toText(k.v);
        EXPECT_EQ(answered.isFloat(), k.v.isFloat()) << rt::toText(k.v) << ": not the converted value";
        EXPECT_EQ(answered.isString(), k.v.isString()) << rt::toText(k.v);
    }
}

TEST_F(AssetsTest, AFreshTableIsLeftAloneUntilTheFlagIsCleared) {
    Assets::initialize();
    auto fresh = rt::make<rt::StringMap>();
    EXPECT_EQ(cls().write("resourceNames", Value(fresh)), Value(fresh));
    EXPECT_EQ(Assets::resourceNames, fresh);
    EXPECT_TRUE(Assets::getResourceName(Value(kImage)).isNull());
    EXPECT_TRUE(Assets::getResourceName(Value(kFont)).isNull());
    EXPECT_EQ(fresh->size(), 0u);

    cls().write("initialized", Value(false));
    EXPECT_EQ(Assets::resourceTypes->size(), 2u) << "clearing the flag empties nothing";
    Assets::initialize();
    EXPECT_EQ(fresh->get(kImage), Value(kImage));
    EXPECT_EQ(fresh->get(kFont), Value(kFont));
}

// A table static written with anything but a table holds none; every operation then takes
// it as empty and stores nothing, instead of reaching through a null table.
TEST_F(AssetsTest, ANonTableWriteLeavesNoTableAndLookupsSurvive) {
    const Value notTables[] = {Value(), Value(3), Value("resourceNames"), Value(true),
                               Value(rt::make<nme::ByteArray>())};
    for (const char* table : {"cachedBitmapData", "resourceNames", "resourceTypes"}) {
        for (const Value& v : notTables) {
            Assets::initStatics();
            EXPECT_EQ(cls().write(table, v), v) << table << " <- " << rt::toText(v);
            EXPECT_TRUE(cls().read(table).isNull()) << table << " <- " << rt::toText(v);
        }
    }

    for (const char* table : {"cachedBitmapData", "resourceNames", "resourceTypes"}) {
        Assets::initStatics();
        cls().write(table, Value());
        SCOPED_TRACE(table);
        Assets::initialize();
        EXPECT_TRUE(Assets::initialized);
        EXPECT_TRUE(cls().read(table).isNull()) << "nothing made a table behind the write";
        (void)Assets::getResourceName(Value(kImage));
        EXPECT_TRUE(Assets::getFont(Value(kImage)) == nullptr);
        EXPECT_TRUE(Assets::getSound(Value(kFont)) == nullptr);
        (void)traced();
    }

    // Without a cache every image lookup loads anew.
    Assets::initStatics();
    cls().write("cachedBitmapData", Value());
    auto a = Assets::getBitmapData(Value(kImage));
    auto b = Assets::getBitmapData(Value(kImage));
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);

    // Without names nothing is listed for the bytes lookup.
    Assets::initStatics();
    cls().write("resourceNames", Value());
    EXPECT_TRUE(Assets::getBytes(Value(kImage)) == nullptr);
    EXPECT_TRUE(Assets::getText(Value(kFont)).isNull());
    EXPECT_EQ(traced(), "Assets:87: [nme.Assets] There is no String or ByteArray asset with an ID of \"img/tileset.png\"\n"
                        "Assets:87: [nme.Assets] There is no String or ByteArray asset with an ID of "
                        "\"fonts/FreebooterUpdated.ttf\"\n");
}

TEST_F(AssetsTest, WritingAnOperationOrAnUnknownNameIsAnInvalidField) {
    const char* names[] = {"getResourceName", "initialize", "getBitmapData", "getBytes", "getFont",
                           "getSound",        "getText",    "nope",          "Initialized", "initialized ", ""};
    rt::Ref<rt::Object> instance = cls().createEmpty();
    for (const char* name : names) {
        EXPECT_EQ(errorOf([&] { cls().write(name, Value(true)); }), std::string("Invalid field:") + name);
        EXPECT_EQ(errorOf([&] { instance->setField(name, Value(true)); }), std::string("Invalid field:") + name);
    }
    EXPECT_FALSE(Assets::initialized) << "a refused write changes nothing";
    EXPECT_TRUE(cls().read("nope").isNull());
}

// [SECTION] Trace lines ------------------------------------------------------------------
// One row per failing lookup: the call, and the line it must write, byte for byte.
struct Miss {
    const char* what;
    std::function<bool()> lookupIsNull;
    const char* line;  // "" for none
};

std::vector<Miss> misses() {
    auto bitmap = [](Value id, bool cache = true) { return [=] { return Assets::getBitmapData(id, cache) == nullptr; }; };
    auto bytes = [](Value id) { return [=] { return Assets::getBytes(id) == nullptr; }; };
    auto font = [](Value id) { return [=] { return Assets::getFont(id) == nullptr; }; };
    auto sound = [](Value id) { return [=] { return Assets::getSound(id) == nullptr; }; };
    auto text = [](Value id) { return [=] { return Assets::getText(id).isNull(); }; };
    auto byName = [](const char* op, Value id) { return [=] { return callByName(op, {id}).isNull(); }; };
#define ZEL_MSG(kind, id) "[nme.Assets] There is no " kind " asset with an ID of \"" id "\"\n"
    return {
        {"bitmap null", bitmap(Value()), "Assets:68: " ZEL_MSG("BitmapData", "null")},
        {"bitmap empty", bitmap(Value("")), "Assets:68: " ZEL_MSG("BitmapData", "")},
        {"bitmap of the font", bitmap(Value(kFont)), "Assets:68: " ZEL_MSG("BitmapData", "fonts/FreebooterUpdated.ttf")},
        {"bitmap upper case, uncached", bitmap(Value("IMG/TILESET.PNG"), false),
         "Assets:68: " ZEL_MSG("BitmapData", "IMG/TILESET.PNG")},
        {"bytes null", bytes(Value()), "Assets:87: " ZEL_MSG("String or ByteArray", "null")},
        {"bytes empty", bytes(Value("")), "Assets:87: " ZEL_MSG("String or ByteArray", "")},
        {"bytes trailing blank", bytes(Value("img/tileset.png ")),
         "Assets:87: " ZEL_MSG("String or ByteArray", "img/tileset.png ")},
        {"font null", font(Value()), "Assets:106: " ZEL_MSG("Font", "null")},
        {"font empty", font(Value("")), "Assets:106: " ZEL_MSG("Font", "")},
        {"font of the image", font(Value(kImage)), "Assets:106: " ZEL_MSG("Font", "img/tileset.png")},
        {"sound null", sound(Value()), "Assets:142: " ZEL_MSG("Sound", "null")},
        {"sound empty", sound(Value("")), "Assets:142: " ZEL_MSG("Sound", "")},
        {"sound of the image", sound(Value(kImage)), "Assets:142: " ZEL_MSG("Sound", "img/tileset.png")},
        {"sound of the font", sound(Value(kFont)), "Assets:142: " ZEL_MSG("Sound", "fonts/FreebooterUpdated.ttf")},
        // The text lookup has no line of its own: only that of the bytes lookup it calls.
        {"text null", text(Value()), "Assets:87: " ZEL_MSG("String or ByteArray", "null")},
        {"text empty", text(Value("")), "Assets:87: " ZEL_MSG("String or ByteArray", "")},
        {"text without the directory", text(Value("tileset.png")),
         "Assets:87: " ZEL_MSG("String or ByteArray", "tileset.png")},
        // By name the identifier arrives in its string form.
        {"bytes by name of 7", byName("getBytes", Value(7)), "Assets:87: " ZEL_MSG("String or ByteArray", "7")},
        {"font by name of 1.5", byName("getFont", Value(1.5)), "Assets:106: " ZEL_MSG("Font", "1.5")},
        {"text by name, nothing", [] { return callByName("getText", {}).isNull(); },
         "Assets:87: " ZEL_MSG("String or ByteArray", "null")},
        {"bitmap by name of the font", byName("getBitmapData", Value(kFont)),
         "Assets:68: " ZEL_MSG("BitmapData", "fonts/FreebooterUpdated.ttf")},
    };
#undef ZEL_MSG
}

TEST_F(AssetsTest, AFailedLookupWritesOneLineAndAnswersNull) {
    for (const Miss& m : misses()) {
        Assets::initStatics();
        EXPECT_TRUE(m.lookupIsNull()) << m.what;
        EXPECT_EQ(traced(), m.line) << m.what;
        EXPECT_TRUE(Assets::initialized) << m.what << ": a failed lookup still fills";
        EXPECT_EQ(Assets::cachedBitmapData->size(), 0u) << m.what;
    }
}

// The type test comes before the cache: a bitmap cached under the font's identifier (only
// a write into the table can put it there) is not answered.
TEST_F(AssetsTest, TheTypeTestComesBeforeTheCache) {
    Assets::cachedBitmapData->set(kFont, Value(rt::make<nme::BitmapData>(1, 1)));
    EXPECT_TRUE(Assets::getBitmapData(Value(kFont)) == nullptr);
    EXPECT_EQ(traced(), "Assets:68: [nme.Assets] There is no BitmapData asset with an ID of "
                        "\"fonts/FreebooterUpdated.ttf\"\n");
}

TEST_F(AssetsTest, AReplacedTraceGetsTheMessageAndThePositionRecord) {
    struct Seen {
        Value message;
        std::string file, cls, method;
        int32_t line = -1;
        size_t calls = 0;
    };
    auto seen = std::make_shared<Seen>();
    logClass().write("trace", Value(rt::function([seen](rt::Args a) {
        ++seen->calls;
        seen->message = a[0];
        rt::Ref<rt::Object> pos(a[1].asObject());
        seen->file = rt::toText(pos->getField("fileName"));
        seen->cls = rt::toText(pos->getField("className"));
        seen->method = rt::toText(pos->getField("methodName"));
        seen->line = rt::toInt(pos->getField("lineNumber"));
        return Value();
    })));
    const struct {
        std::function<void()> lookup;
        int32_t line;
        const char* method;
        const char* message;
    } cases[] = {
        {[] { Assets::getBitmapData(Value()); }, 68, "getBitmapData",
         "[nme.Assets] There is no BitmapData asset with an ID of \"null\""},
        {[] { Assets::getBytes(Value("x")); }, 87, "getBytes",
         "[nme.Assets] There is no String or ByteArray asset with an ID of \"x\""},
        {[] { Assets::getFont(Value(kImage)); }, 106, "getFont",
         "[nme.Assets] There is no Font asset with an ID of \"img/tileset.png\""},
        {[] { Assets::getSound(Value(kFont)); }, 142, "getSound",
         "[nme.Assets] There is no Sound asset with an ID of \"fonts/FreebooterUpdated.ttf\""},
        {[] { Assets::getText(Value("")); }, 87, "getBytes",
         "[nme.Assets] There is no String or ByteArray asset with an ID of \"\""},
    };
    for (const auto& k : cases) {
        *seen = {};
        k.lookup();
        EXPECT_EQ(seen->calls, 1u) << k.method;
        EXPECT_TRUE(seen->message.isString()) << k.method;
        EXPECT_EQ(seen->message, Value(k.message)) << k.method;
        EXPECT_EQ(seen->file, "Assets") << k.method;
        EXPECT_EQ(seen->cls, "nme.installer.Assets") << k.method;
        EXPECT_EQ(seen->line, k.line) << k.method;
        EXPECT_EQ(seen->method, k.method);
    }
    EXPECT_EQ(traced(), "") << "the default no longer writes";
}

TEST_F(AssetsTest, ATraceReplacedByNullTurnsAMissIntoNullFunctionPointer) {
    logClass().write("trace", Value());
    for (const Miss& m : misses()) {
        Assets::initStatics();
        EXPECT_EQ(errorOf(m.lookupIsNull), "Null Function Pointer") << m.what;
    }
    // A lookup that succeeds traces nothing, so it does not notice.
    EXPECT_TRUE(Assets::getFont(Value(kFont)) != nullptr);
    EXPECT_EQ(traced(), "");
}

// [SECTION] Contents ---------------------------------------------------------------------

TEST_F(AssetsTest, BytesAndTextServeBothFilesWhateverTheirType) {
    for (const char* id : {kImage, kFont}) {
        const std::string want = fileBytes(id);
        ASSERT_GT(want.size(), 8u) << id << " beside the executable";
        auto a = Assets::getBytes(Value(id));
        ASSERT_TRUE(a) << id;
        EXPECT_EQ(std::string(a->bytes.begin(), a->bytes.end()), want) << id;
        EXPECT_EQ(a->position, 0u) << id;
        auto b = Assets::getBytes(Value(id));
        EXPECT_NE(a, b) << id << ": read afresh on every call";
        const Value text = Assets::getText(Value(id));
        ASSERT_TRUE(text.isString()) << id;
        EXPECT_EQ(text.asString(), want) << id << ": every byte, taken as it is";
        EXPECT_EQ(callByName("getText", {Value(id)}), text) << id;
    }
    EXPECT_EQ(traced(), "");
}

TEST_F(AssetsTest, FontIsNamedByItsFile) {
    auto f = Assets::getFont(Value(kFont));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->fontName, kFont);
    EXPECT_NE(Assets::getFont(Value(kFont)), f) << "a new Font on every call";
}

// No entry of the manifest is a sound; one added to the tables shows what the lookup makes.
TEST_F(AssetsTest, SoundAndMusicGiveASoundOfTheirRequest) {
    Assets::initialize();
    const struct {
        const char* type;
        bool made, music;
    } cases[] = {{"sound", true, false}, {"music", true, true}, {"Sound", false, false}, {"music ", false, false}};
    for (const auto& k : cases) {
        Assets::resourceNames->set("snd", Value("sfx/ping.ogg"));
        Assets::resourceTypes->set("snd", Value(k.type));
        auto s = rt::cast<nme::Sound>(callByName("getSound", {Value("snd")}));
        EXPECT_EQ(bool(s), k.made) << k.type;
        if (!s) continue;
        ASSERT_TRUE(s->request) << k.type;
        EXPECT_EQ(s->request->url, "sfx/ping.ogg") << k.type;
        EXPECT_TRUE(s->context.isNull()) << k.type;
        EXPECT_EQ(s->isMusic, k.music) << k.type;
    }
    EXPECT_EQ(traced(), "Assets:142: [nme.Assets] There is no Sound asset with an ID of \"snd\"\n"
                        "Assets:142: [nme.Assets] There is no Sound asset with an ID of \"snd\"\n");
}

// [SECTION] Bitmap cache -----------------------------------------------------------------

TEST_F(AssetsTest, CachedTwiceIsOneObjectAndOneEntry) {
    auto a = Assets::getBitmapData(Value(kImage));
    ASSERT_TRUE(a);
    EXPECT_GT(a->width(), 0);
    EXPECT_EQ(Assets::getBitmapData(Value(kImage)), a);
    EXPECT_EQ(Assets::cachedBitmapData->keys(), std::vector<std::string>{kImage});
    EXPECT_EQ(Assets::cachedBitmapData->get(kImage), Value(a));
}

TEST_F(AssetsTest, UncachedLoadsEveryTimeAndLeavesTheCacheAlone) {
    auto a = Assets::getBitmapData(Value(kImage), false);
    auto b = Assets::getBitmapData(Value(kImage), false);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->pixels(), b->pixels());
    EXPECT_EQ(Assets::cachedBitmapData->size(), 0u);

    // Cached after uncached loads again and stores; uncached after that leaves the entry.
    auto c = Assets::getBitmapData(Value(kImage));
    EXPECT_NE(c, a);
    EXPECT_NE(c, b);
    auto d = Assets::getBitmapData(Value(kImage), false);
    EXPECT_NE(d, c);
    EXPECT_EQ(Assets::cachedBitmapData->get(kImage), Value(c));
}

// What "loads once" means, seen from outside: once cached, the file can go and the cached
// lookup still answers; an uncached one goes back to the file and finds it gone.
TEST_F(AssetsTest, ACachedLookupNeverGoesBackToTheFile) {
    Assets::initialize();
    const std::string copy = writeFile("copy.png", fileBytes(kImage));
    Assets::resourceNames->set(kImage, Value(copy));
    auto a = Assets::getBitmapData(Value(kImage));
    ASSERT_TRUE(a);
    std::filesystem::remove(copy);
    EXPECT_EQ(Assets::getBitmapData(Value(kImage)), a);
    EXPECT_EQ(errorOf([] { Assets::getBitmapData(Value(kImage), false); }).rfind("cannot read " + copy + ": ", 0), 0u);
    EXPECT_EQ(Assets::cachedBitmapData->get(kImage), Value(a));
}

TEST_F(AssetsTest, ACachedValueThatIsNoBitmapAnswersNull) {
    Assets::cachedBitmapData->set(kImage, Value("not a bitmap"));
    EXPECT_TRUE(Assets::getBitmapData(Value(kImage)) == nullptr);
    EXPECT_EQ(Assets::cachedBitmapData->get(kImage), Value("not a bitmap"));
    EXPECT_EQ(traced(), "") << "a hit is no miss";
}

TEST_F(AssetsTest, BitmapByNameCachesUnlessTheSecondArgumentSaysNo) {
    const struct {
        const char* what;
        std::vector<Value> args;
        bool caches;
    } cases[] = {
        {"identifier alone", {Value(kImage)}, true}, {"null", {Value(kImage), Value()}, true},
        {"true", {Value(kImage), Value(true)}, true},  {"\"1\"", {Value(kImage), Value("1")}, true},
        {"false", {Value(kImage), Value(false)}, false}, {"0", {Value(kImage), Value(0)}, false},
        {"0.5", {Value(kImage), Value(0.5)}, false},     {"\"true\"", {Value(kImage), Value("true")}, false},
    };
    for (const auto& k : cases) {
        Assets::initStatics();
        auto b = rt::cast<nme::BitmapData>(callByName("getBitmapData", rt::Args(k.args)));
        ASSERT_TRUE(b) << k.what;
        EXPECT_EQ(Assets::cachedBitmapData->size(), k.caches ? 1u : 0u) << k.what;
        if (k.caches) {
            EXPECT_EQ(Assets::cachedBitmapData->get(kImage), Value(b)) << k.what;
        }
    }
}

// [SECTION] Entry lookup -----------------------------------------------------------------

TEST_F(AssetsTest, EntryLookupCachesTheImageAndNamesTheFont) {
    Value image = app::ApplicationMain::getAsset(Value(kImage));
    auto b = rt::cast<nme::BitmapData>(image);
    ASSERT_TRUE(b);
    EXPECT_EQ(Assets::getBitmapData(Value(kImage)), b) << "the entry's load was cached";

    auto f = rt::cast<nme::Font>(rt::call(app::ApplicationMain::staticClass().read("getAsset"), {Value(kFont)}));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->fontName, kFont);
    EXPECT_EQ(traced(), "");
}

TEST_F(AssetsTest, EntryLookupOfAnythingElseTouchesNothing) {
    const Value others[] = {Value("icon.png"), Value(),           Value(""),           Value("IMG/TILESET.PNG"),
                            Value("img/tileset.png "), Value("tileset.png"), Value("fonts/freebooterupdated.ttf")};
    for (const Value& id : others) {
        EXPECT_TRUE(app::ApplicationMain::getAsset(id).isNull()) << rt::toText(id);
        EXPECT_FALSE(Assets::initialized) << rt::toText(id);
        EXPECT_EQ(Assets::resourceNames->size() + Assets::resourceTypes->size(), 0u) << rt::toText(id);
    }
    EXPECT_EQ(traced(), "");
}

// [SECTION] Broken files -----------------------------------------------------------------
// The manifest's own files are good; a table entry pointed elsewhere shows that what a
// loader raises reaches the caller as it is, and that a failed load caches nothing.

TEST_F(AssetsTest, ALoadersErrorReachesTheCallerAndNothingIsCached) {
    Assets::initialize();
    const std::string garbage = writeFile("garbage.png", std::string(300, '\x5a'));
    const std::string empty = writeFile("empty.png", "");
    const std::string missing = writeFile("missing.png", "");
    std::filesystem::remove(missing);
    const struct {
        std::string path;
        const char* start;
    } cases[] = {{garbage, "cannot decode "}, {empty, "cannot decode "}, {missing, "cannot read "}};
    for (const auto& k : cases) {
        Assets::resourceNames->set(kImage, Value(k.path));
        for (bool cache : {true, false}) {
            const std::string msg = errorOf([&] { Assets::getBitmapData(Value(kImage), cache); });
            EXPECT_EQ(msg.rfind(k.start + k.path + ": ", 0), 0u) << msg;
        }
        EXPECT_EQ(Assets::cachedBitmapData->size(), 0u) << k.path;
    }
    // Pointed back at the real file, the next lookup loads and caches as usual.
    Assets::resourceNames->set(kImage, Value(kImage));
    EXPECT_TRUE(Assets::getBitmapData(Value(kImage)) != nullptr);
    EXPECT_EQ(Assets::cachedBitmapData->size(), 1u);
    EXPECT_EQ(traced(), "") << "an error is no miss";
}

TEST_F(AssetsTest, BytesOfAnUnreadableOrEmptyFile) {
    Assets::initialize();
    const std::string empty = writeFile("empty.txt", "");
    const std::string missing = writeFile("gone.txt", "");
    std::filesystem::remove(missing);

    Assets::resourceNames->set(kFont, Value(missing));
    EXPECT_EQ(errorOf([] { Assets::getBytes(Value(kFont)); }).rfind("cannot read " + missing + ": ", 0), 0u);
    EXPECT_EQ(errorOf([] { Assets::getText(Value(kFont)); }).rfind("cannot read " + missing + ": ", 0), 0u);
    // The font lookup never opens its file.
    auto f = Assets::getFont(Value(kFont));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->fontName, missing);

    // An empty file is listed and read: the empty text, not the null of a miss.
    Assets::resourceNames->set(kFont, Value(empty));
    EXPECT_EQ(Assets::getText(Value(kFont)), Value(""));
    EXPECT_EQ(traced(), "");
}

// A table written by name can list an identifier's type without its file name. The loader
// must not be handed the text form of that missing name: a file called "null" beside the
// executable is not this asset.
TEST_F(AssetsTest, ATypeWithoutAFileNameLoadsNoFileCalledNull) {
    const std::string decoy = platform::executableDir() + "/null";
    ASSERT_FALSE(std::filesystem::exists(decoy)) << "left over from elsewhere";
    std::filesystem::copy_file(platform::executableDir() + "/" + kImage, decoy);
    Assets::initialize();
    cls().write("resourceNames", Value(rt::make<rt::StringMap>()));
    const std::string bitmapError = errorOf([] { Assets::getBitmapData(Value(kImage)); });
    auto font = Assets::getFont(Value(kFont));
    std::filesystem::remove(decoy);

    EXPECT_NE(bitmapError, "") << "the decoy was loaded";
    EXPECT_EQ(bitmapError.find(decoy), std::string::npos) << bitmapError;
    EXPECT_EQ(Assets::cachedBitmapData->size(), 0u);
    ASSERT_TRUE(font);
    EXPECT_NE(font->fontName, "null");
}

}  // namespace
