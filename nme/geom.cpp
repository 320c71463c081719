// geom.cpp: Rectangle and Point, with their reflective faces.
#include "nme/geom.hpp"

#include "runtime/convert.hpp"

namespace nme {

// Prints the four fields in the order x, y, width, height, with width and height labelled w and h
// and each number formatted by rt::floatText.
std::string Rectangle::toString() const {
    return "(x=" + rt::floatText(x) + ", y=" + rt::floatText(y) + ", w=" + rt::floatText(width) +
           ", h=" + rt::floatText(height) + ")";
}

std::string Point::toString() const { return "(" + rt::floatText(x) + ", " + rt::floatText(y) + ")"; }

void registerGeomClasses() {
    // Each field gets a getter and a setter, and the setter converts any script value through
    // rt::toFloat. The blank factory relies on the member defaults, so it leaves all four fields
    // at 0.
    rt::ClassBuilder<Rectangle>("nme.geom.Rectangle", "Rectangle", nullptr)
        .field("x", [](Rectangle& r) { return r.x; }, [](Rectangle& r, const rt::Value& v) { r.x = rt::toFloat(v); })
        .field("y", [](Rectangle& r) { return r.y; }, [](Rectangle& r, const rt::Value& v) { r.y = rt::toFloat(v); })
        .field("width", [](Rectangle& r) { return r.width; },
               [](Rectangle& r, const rt::Value& v) { r.width = rt::toFloat(v); })
        .field("height", [](Rectangle& r) { return r.height; },
               [](Rectangle& r, const rt::Value& v) { r.height = rt::toFloat(v); })
        .method("clone", [](Rectangle& r, rt::Args) { return r.clone(); })
        .create([](const rt::Args& a) {
            // Arguments are taken by position as x, y, width, height.
            return rt::make<Rectangle>(rt::toFloat(a[0]), rt::toFloat(a[1]), rt::toFloat(a[2]), rt::toFloat(a[3]));
        })
        .createEmpty([] { return rt::make<Rectangle>(rt::blank); })
        .done();

    // Point is registered the same way as Rectangle, with two fields, the clone method and a
    // two-argument factory taking x then y.
    rt::ClassBuilder<Point>("nme.geom.Point", "Point", nullptr)
        .field("x", [](Point& p) { return p.x; }, [](Point& p, const rt::Value& v) { p.x = rt::toFloat(v); })
        .field("y", [](Point& p) { return p.y; }, [](Point& p, const rt::Value& v) { p.y = rt::toFloat(v); })
        .method("clone", [](Point& p, rt::Args) { return p.clone(); })
        .create([](const rt::Args& a) { return rt::make<Point>(rt::toFloat(a[0]), rt::toFloat(a[1])); })
        .createEmpty([] { return rt::make<Point>(rt::blank); })
        .done();
}

}  // namespace nme
