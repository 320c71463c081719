// tilesheet_test.cpp: Tilesheet's fields and tiles, TilesheetStage3D as a subclass that
// adds nothing, and both faces as a program's own sheet class derived from them sees them.
#include "draw_support.hpp"

namespace {

using nme::Tilesheet;
using nme::TilesheetStage3D;

// A program's sheet: derived from TilesheetStage3D with nothing of its own.
class ProgramSheet : public TilesheetStage3D {
    // RT_CLASS(ProgramSheet) sits beside the two constructors; the fixture's ClassBuilder uses
    // those same two constructors for its create and createEmpty hooks.
    RT_CLASS(ProgramSheet)
public:
    // Adds no fields of its own, so whatever fieldList and getField report comes from the
    // Tilesheet base.
    explicit ProgramSheet(const rt::Ref<nme::BitmapData>& b) : TilesheetStage3D(b) {}
    // The blank-tag path. CreationByReflection shows it leaves both nmeHandle and nmeBitmap null.
    explicit ProgramSheet(rt::BlankTag b) : TilesheetStage3D(b) {}
};

// Before each test, the fixture registers ProgramSheet by name with TilesheetStage3D's class as
// its super, so rt::Registry can find "test.ProgramSheet".
class TilesheetTest : public drawtest::DrawFixture {
protected:
    void SetUp() override {
        DrawFixture::SetUp();
        // The create hook reads only a[0] as a BitmapData. Extra arguments are ignored, and a
        // missing one reads as null, which gives a sheet without a bitmap.
        rt::ClassBuilder<ProgramSheet>("test.ProgramSheet", "ProgramSheet", &TilesheetStage3D::staticClass())
            .create([](rt::Args a) { return rt::make<ProgramSheet>(rt::cast<nme::BitmapData>(a[0])); })
            .createEmpty([] { return rt::make<ProgramSheet>(rt::blank); })
            .done();
    }
};

TEST_F(TilesheetTest, FieldsAreTheHandleThenTheBitmap) {
    auto bmp = rt::make<nme::BitmapData>(32, 32);
    auto sheet = rt::make<ProgramSheet>(bmp);
    // The handle comes before the bitmap. The order is part of what reflection reports.
    EXPECT_EQ(sheet->fieldList(), (std::vector<std::string>{"nmeHandle", "nmeBitmap"}));
    EXPECT_EQ(sheet->getField("nmeBitmap"), rt::Value(bmp));
    EXPECT_TRUE(sheet->getField("nmeHandle").isObject()) << "the native sheet";
    // Asking for an unknown name gives null instead of throwing.
    EXPECT_TRUE(sheet->getField("noSuchName").isNull());
    EXPECT_EQ(sheet->shortName(), "ProgramSheet");
}

// TilesheetStage3D is a named subclass with Tilesheet as its super. It declares no members and has
// exactly Tilesheet's static names.
TEST_F(TilesheetTest, Stage3DAddsNoName) {
    const rt::Class& s3d = TilesheetStage3D::staticClass();
    EXPECT_EQ(s3d.name(), "nme.display.TilesheetStage3D");
    EXPECT_EQ(s3d.shortClassName(), "TilesheetStage3D");
    EXPECT_EQ(s3d.super(), &Tilesheet::staticClass());
    EXPECT_TRUE(s3d.memberNames().empty());
    EXPECT_EQ(s3d.staticNames(), Tilesheet::staticClass().staticNames());
}

TEST_F(TilesheetTest, ConstantsAreTheFrameworksAndReadOnly) {
    const rt::Class& c = Tilesheet::staticClass();
    // By-name access on a class object goes through a blank instance; the registry hands
    // out const classes, and the read/write operations are the object's own.
    auto* cls = const_cast<rt::Class*>(&c);
    struct Case {
        const char* name;
        int32_t value;
    } cases[] = {{"TILE_SCALE", 1}, {"TILE_ROTATION", 2}, {"TILE_RGB", 4}, {"TILE_ALPHA", 8}, {"TILE_TRANS_2x2", 16}};
    for (const Case& k : cases) {
        EXPECT_EQ(cls->getField(k.name), rt::Value(k.value)) << k.name;
        try {
            // Writing a constant must throw rt::Error. If setField returns normally, the next line
            // reports a failure.
            cls->setField(k.name, rt::Value(7));
            ADD_FAILURE() << k.name << " was written";
        } catch (const rt::Error& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Invalid field:") + k.name);
        }
    }
}

TEST_F(TilesheetTest, TilesAreAddedInOrderAndReturnNothing) {
    auto sheet = rt::make<Tilesheet>(rt::make<nme::BitmapData>(64, 64));
    rt::Value r = rt::call(sheet->getField("addTileRect"),
                           {rt::Value(rt::make<nme::Rectangle>(0, 0, 32, 32)), rt::Value(rt::make<nme::Point>(16, 16))});
    // Calling addTileRect by name gives null. The centre point passed as the second argument
    // becomes tile 0's cx.
    EXPECT_TRUE(r.isNull());
    sheet->addTileRect(rt::make<nme::Rectangle>(32, 0, 16, 8));
    // A null rectangle adds no tile and does not throw, so the count stays at 2.
    sheet->addTileRect(nullptr);  // adds nothing
    ASSERT_EQ(sheet->tileCount(), 2u);
    EXPECT_EQ(sheet->tiles()[0].cx, 16.0f);
    EXPECT_EQ(sheet->tiles()[1].sx, 32.0f);
    EXPECT_EQ(sheet->tiles()[1].cx, 0.0f) << "an absent centre is the rectangle's top-left";
}

TEST_F(TilesheetTest, CreationByReflection) {
    auto bmp = rt::make<nme::BitmapData>(8, 8);
    const rt::Class* cls = rt::Registry::get().find("test.ProgramSheet");
    ASSERT_NE(cls, nullptr);
    // The extra 3 is dropped because the create hook reads only a[0].
    auto o = cls->createInstance({rt::Value(bmp), rt::Value(3)});
    auto sheet = rt::cast<ProgramSheet>(rt::Value(o));
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->nmeBitmap.get(), bmp.get());
    // No bitmap: a sheet that draws nothing rather than an error.
    auto empty = rt::cast<Tilesheet>(rt::Value(cls->createInstance({})));
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->nmeBitmap);
    auto g = rt::make<nme::Graphics>();
    // Even without a bitmap, drawTiles records a command. That command's batch simply holds no
    // tiles.
    empty->drawTiles(g, drawtest::list({0, 0, 0}));
    EXPECT_TRUE(g->batch(g->commands().at(0)).tiles().empty());
    // Blank: both fields null.
    auto blank = cls->createEmpty();
    EXPECT_TRUE(blank->getField("nmeHandle").isNull());
    EXPECT_TRUE(blank->getField("nmeBitmap").isNull());
}

TEST_F(TilesheetTest, DrawTilesByNameDefaultsAndTakesTheSmoothFlag) {
    auto sheet = drawtest::sheetWithOneTile();
    auto g = rt::make<nme::Graphics>();
    auto fn = sheet->getField("drawTiles");
    rt::call(fn, {rt::Value(g), rt::Value(drawtest::list({1, 1, 0}))});
    rt::call(fn, {rt::Value(g), rt::Value(drawtest::list({1, 1, 0, 1, 0, 1, 1, 1, 1})), rt::Value(true), rt::Value(15)});
    ASSERT_EQ(g->commands().size(), 2u);
    // With the smooth flag and the flags omitted, the recorded flags are 0.
    EXPECT_EQ(g->commands()[0].flags, 0);
    // 15 is 1 + 2 + 4 + 8, the four constants. Passing smooth as true adds 4096 on top, giving
    // 4111.
    EXPECT_EQ(g->commands()[1].flags, 15 + 4096);
    // A graphics that is not one: nothing happens.
    rt::call(fn, {rt::Value(3), rt::Value(drawtest::list({1, 1, 0}))});
}

TEST_F(TilesheetTest, ClearingTheGraphicsKeepsTheSheetsTiles) {
    auto sheet = drawtest::sheetWithOneTile();
    auto g = rt::make<nme::Graphics>();
    sheet->drawTiles(g, drawtest::list({1, 1, 0}));
    // clear() resets the Graphics' commands but leaves the sheet's tile list untouched.
    g->clear();
    sheet->drawTiles(g, drawtest::list({1, 1, 0}));
    // After the clear, the second draw is command 0, and its batch still finds the sheet's single
    // tile.
    EXPECT_EQ(g->batch(g->commands().at(0)).tiles().size(), 1u);
}

}  // namespace
