// particle.hpp: one moving, spinning, tinted copy of the scene's tile, and the writers of
// its tile-data group. A particle knows neither the stage nor the tile sheet: its walls are
// the fixed 800 x 600 the window is asked for, whatever size the window has later.
#pragma once

#include "runtime/runtime.hpp"

namespace scene {

class Particle final : public rt::Object {
    RT_CLASS(Particle)
public:
    static constexpr double kWallRight = 800;
    static constexpr double kWallBottom = 600;

    Particle();                      // ten random draws, in field order dx .. size
    explicit Particle(rt::BlankTag) {}  // all fields 0, no draws

    // One frame: advance, bounce off the walls at a margin of size * 30, spin, stretch.
    void move() noexcept;

    // Append this particle's group to the list (x, y, tile 0, then the values the flags
    // they fill select). None changes the particle or the values already in the list.
    void addSimple(rt::FloatArray& data) const;    //  3 values, flags 0
    void addColoured(rt::FloatArray& data) const;  //  7 values, RGB | ALPHA (12)
    void add(rt::FloatArray& data) const;          //  9 values, SCALE | ROTATION | RGB | ALPHA (15)
    void addTrans(rt::FloatArray& data) const;     // 11 values, TRANS_2x2 | RGB | ALPHA (28)

    static void registerClass();

    double x = 0, y = 0, angle = 0;
    double dx = 0, dy = 0, da = 0, daspect = 0, aspect = 0;
    double red = 0, green = 0, blue = 0, alpha = 0, size = 0;
};

}  // namespace scene
