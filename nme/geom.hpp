// geom.hpp: the two plain geometry values of the framework, Rectangle and Point.
// They carry numbers and nothing else; what a rectangle means (a tile's area, a bitmap's
// bounds) is decided by whoever reads it.
#pragma once

#include "runtime/object.hpp"

namespace nme {

class Rectangle : public rt::Object {
    RT_CLASS(Rectangle)
public:
    Rectangle() = default;
    explicit Rectangle(rt::BlankTag) {}
    Rectangle(double x_, double y_, double w, double h) : x(x_), y(y_), width(w), height(h) {}

    rt::Ref<Rectangle> clone() const { return rt::make<Rectangle>(x, y, width, height); }
    std::string toString() const override;

    double x = 0, y = 0, width = 0, height = 0;
};

class Point : public rt::Object {
    RT_CLASS(Point)
public:
    Point() = default;
    explicit Point(rt::BlankTag) {}
    Point(double x_, double y_) : x(x_), y(y_) {}

    rt::Ref<Point> clone() const { return rt::make<Point>(x, y); }
    std::string toString() const override;

    double x = 0, y = 0;
};

// Registers this file's classes (registerDrawingClasses in module.hpp calls it).
void registerGeomClasses();

}  // namespace nme
