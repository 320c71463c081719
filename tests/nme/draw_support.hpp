// draw_support.hpp: what the drawing tests share: a fixture that registers every class and
// loads the native half from beside the test executable, and builders for the sheet and the
// tile the program draws. Included by *_test.cpp of the drawing side only.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "nme/bitmap.hpp"
#include "nme/display.hpp"
#include "nme/geom.hpp"
#include "nme/graphics.hpp"
#include "nme/lib.hpp"
#include "nme/module.hpp"
#include "nme/native_loader.hpp"
#include "nme/tilesheet.hpp"
#include "runtime/runtime.hpp"

namespace drawtest {

class DrawFixture : public ::testing::Test {
protected:
    void SetUp() override {
        rt::registerRuntimeClasses();
        nme::registerClasses();
        nme::loadNative();  // raises, naming the file, when the library is not beside us
    }
};

// The program's tile: white disc of radius 14 at (16, 16), a 1-pixel black outline and a
// black radius to (30, 16), drawn into a transparent 32 x 32 bitmap.
// The six commands of that tile, in the program's order: the fill is begun before the line
// style, and the radius drawn after the fill has ended.
inline void drawProgramTileCommands(nme::Graphics& g) {
    g.beginFill(0xFFFFFF);
    g.lineStyle(1, 0x000000);
    g.drawCircle(16, 16, 14);
    g.endFill();
    g.moveTo(16, 16);
    g.lineTo(30, 16);
}

inline rt::Ref<nme::BitmapData> drawProgramTile() {
    auto bmp = rt::make<nme::BitmapData>(32, 32, true, 0u);
    auto shape = rt::make<nme::Shape>();
    drawProgramTileCommands(*shape->graphics());
    bmp->draw(shape);
    return bmp;
}

// A sheet over `bmp` (a blank 32 x 32 one when null) with one tile: the whole bitmap,
// centred at (16, 16).
inline rt::Ref<nme::Tilesheet> sheetWithOneTile(rt::Ref<nme::BitmapData> bmp = nullptr) {
    if (!bmp) bmp = rt::make<nme::BitmapData>(32, 32, true, 0xFFFFFFFFu);
    auto sheet = rt::make<nme::Tilesheet>(bmp);
    sheet->addTileRect(rt::make<nme::Rectangle>(0, 0, 32, 32), rt::make<nme::Point>(16, 16));
    return sheet;
}

inline rt::Ref<rt::FloatArray> list(std::vector<double> v) { return rt::make<rt::FloatArray>(std::move(v)); }

inline uint32_t alphaOf(uint32_t p) { return p >> 24; }
inline uint32_t redOf(uint32_t p) { return (p >> 16) & 255; }
inline uint32_t greenOf(uint32_t p) { return (p >> 8) & 255; }
inline uint32_t blueOf(uint32_t p) { return p & 255; }

}  // namespace drawtest
