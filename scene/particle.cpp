// particle.cpp: construction, motion, the four group writers and the reflective face.
#include "scene/particle.hpp"

#include <cmath>

#include "scene/random.hpp"

namespace scene {

Particle::Particle() : x(320), y(240), angle(0) {
    // The order of the draws is part of the behaviour: particle k takes draws 10k-9 .. 10k.
    dx = random() * 2 - 1;
    dy = random() * 2 - 1;
    da = random() * 0.2 - 0.1;
    daspect = random() * 0.1;
    aspect = random() + 0.25;
    red = random();
    green = random();
    blue = random();
    alpha = random();
    size = random() * 1.9 + 0.1;
}

void Particle::move() noexcept {
    const double m = size * 30;
    // Both tests of an axis are strict and run one after the other on what the first left,
    // so a margin above half the width always ends on the far wall.
    x = x + dx;
    if (x < m) {
        x = m;
        dx = -dx;
    }
    if (x > kWallRight - m) {
        x = kWallRight - m;
        dx = -dx;
    }
    y = y + dy;
    if (y < m) {
        y = m;
        dy = -dy;
    }
    if (y > kWallBottom - m) {
        y = kWallBottom - m;
        dy = -dy;
    }
    angle = angle + da;
    aspect = aspect + daspect;
}

namespace {
// Grows the list by n and answers the first new place: one amortised growth of the
// vector, and none at all once a frame has reached the list's size before.
inline double* grow(rt::FloatArray& data, size_t n) {
    auto& v = data.items;
    const size_t at = v.size();
    v.resize(at + n);
    return v.data() + at;
}
}  // namespace

void Particle::addSimple(rt::FloatArray& data) const {
    double* p = grow(data, 3);
    p[0] = x, p[1] = y, p[2] = 0;
}

void Particle::addColoured(rt::FloatArray& data) const {
    double* p = grow(data, 7);
    p[0] = x, p[1] = y, p[2] = 0;
    p[3] = red, p[4] = green, p[5] = blue, p[6] = alpha;
}

void Particle::add(rt::FloatArray& data) const {
    double* p = grow(data, 9);
    p[0] = x, p[1] = y, p[2] = 0;
    p[3] = size, p[4] = angle;
    p[5] = red, p[6] = green, p[7] = blue, p[8] = alpha;
}

void Particle::addTrans(rt::FloatArray& data) const {
    const double C = std::cos(angle) * size;
    const double S = std::sin(angle) * size;
    const double k = std::cos(aspect) * 0.75 + 1;
    double* p = grow(data, 11);
    p[0] = x, p[1] = y, p[2] = 0;
    p[3] = k * C, p[4] = k * S, p[5] = -S, p[6] = C;
    p[7] = red, p[8] = green, p[9] = blue, p[10] = alpha;
}

// [SECTION] Reflective face ---------------------------------------------------------
namespace {
using Writer = void (Particle::*)(rt::FloatArray&) const;

// A float list is written into directly; any other list is copied into a new float list
// first, so the caller's list stays as it was. Anything else is not a list: nothing happens.
template <Writer W>
void writeByName(Particle& p, const rt::Args& a) {
    if (auto list = rt::toFloatArray(a[0])) (p.*W)(*list);
}

template <double Particle::*F>
void fieldRow(rt::ClassBuilder<Particle>& b, const char* name) {
    b.field(name, [](Particle& p) { return p.*F; }, [](Particle& p, const rt::Value& v) { p.*F = rt::toFloat(v); });
}
}  // namespace

void Particle::registerClass() {
    rt::ClassBuilder<Particle> b("scene.Particle", "Particle", nullptr);
    b.method("move", [](Particle& p, rt::Args) { p.move(); })
        .method("addColoured", writeByName<&Particle::addColoured>)
        .method("addTrans", writeByName<&Particle::addTrans>)
        .method("add", writeByName<&Particle::add>)
        .method("addSimple", writeByName<&Particle::addSimple>);
    fieldRow<&Particle::daspect>(b, "daspect");
    fieldRow<&Particle::da>(b, "da");
    fieldRow<&Particle::dy>(b, "dy");
    fieldRow<&Particle::dx>(b, "dx");
    fieldRow<&Particle::size>(b, "size");
    fieldRow<&Particle::aspect>(b, "aspect");
    fieldRow<&Particle::angle>(b, "angle");
    fieldRow<&Particle::alpha>(b, "alpha");
    fieldRow<&Particle::blue>(b, "blue");
    fieldRow<&Particle::green>(b, "green");
    fieldRow<&Particle::red>(b, "red");
    fieldRow<&Particle::y>(b, "y");
    fieldRow<&Particle::x>(b, "x");
    b.defaultCreation().done();
}

}  // namespace scene
