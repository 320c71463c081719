// particle_test.cpp: a particle's construction draws, its walls and bounces, the four group
// writers and its reflective face.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>

#include "runtime/runtime.hpp"
#include "scene/particle.hpp"
#include "scene/random.hpp"

namespace {

using scene::Particle;

// A fixture that registers the runtime classes and Particle before each test, so rt::make and the
// reflective calls below can find Particle's class, and that resets the random source afterwards.
class ParticleTest : public ::testing::Test {
protected:
    void SetUp() override {
        rt::registerRuntimeClasses();
        Particle::registerClass();
    }
    // An empty function is handed to the random source, so a counting or fixed source set by one
    // test is not left in place for the next.
    void TearDown() override { scene::setRandomSource({}); }

    // Every draw is known: 0.0, 0.1, 0.2, ... in order.
    void countingDraws() {
        // The counter wraps after ten draws: draws 1 to 10 give 0.0 to 0.9, and draw 11 gives 0.0
        // again.
        scene::setRandomSource([n = 0]() mutable { return (n++ % 10) / 10.0; });
    }
};

// Position and angle take no draws (320, 240, 0). The ten draws fill dx, dy, da, daspect, aspect,
// the four colours and size, in that order. For example dx = 0.0*2-1 = -1, da = 0.2*0.2-0.1 =
// -0.06 and size = 0.9*1.9+0.1 = 1.81.
TEST_F(ParticleTest, ConstructionTakesTenDrawsInFieldOrder) {
    countingDraws();
    auto p = rt::make<Particle>();
    EXPECT_EQ(p->x, 320);
    EXPECT_EQ(p->y, 240);
    EXPECT_EQ(p->angle, 0);
    EXPECT_DOUBLE_EQ(p->dx, 0.0 * 2 - 1);
    EXPECT_DOUBLE_EQ(p->dy, 0.1 * 2 - 1);
    EXPECT_DOUBLE_EQ(p->da, 0.2 * 0.2 - 0.1);
    EXPECT_DOUBLE_EQ(p->daspect, 0.3 * 0.1);
    EXPECT_DOUBLE_EQ(p->aspect, 0.4 + 0.25);
    EXPECT_DOUBLE_EQ(p->red, 0.5);
    EXPECT_DOUBLE_EQ(p->green, 0.6);
    EXPECT_DOUBLE_EQ(p->blue, 0.7);
    EXPECT_DOUBLE_EQ(p->alpha, 0.8);
    EXPECT_DOUBLE_EQ(p->size, 0.9 * 1.9 + 0.1);
    // The next particle starts on draw 11.
    auto q = rt::make<Particle>();
    // q's first draw is the eleventh, which has wrapped to 0.0, so its dx is 0*2-1 = -1.
    EXPECT_DOUBLE_EQ(q->dx, -1);
}

// This uses the default random source over 2000 particles. The bounds follow from the construction
// formulas: dx = draw*2-1 lies in [-1, 1), size = draw*1.9+0.1 lies in [0.1, 2), and aspect =
// draw+0.25 lies in [0.25, 1.25).
TEST_F(ParticleTest, SeededDrawsStayInRangeAndTheFirstMoveStaysInside) {
    for (int i = 0; i < 2000; ++i) {
        Particle p;
        ASSERT_GE(p.dx, -1);
        ASSERT_LT(p.dx, 1);
        ASSERT_GE(p.size, 0.1);
        ASSERT_LT(p.size, 2);
        ASSERT_GE(p.aspect, 0.25);
        ASSERT_LT(p.aspect, 1.25);
        const double dx = p.dx, dy = p.dy;
        p.move();
        // Margins are below 60, so (320, 240) plus one step never reaches a wall.
        EXPECT_EQ(p.dx, dx);
        EXPECT_EQ(p.dy, dy);
    }
}

// Each row holds one move's start (size, position, velocity) and its expected end. The wall margin
// is 30 times size.
struct WallCase {
    const char* what;
    double size, x, y, dx, dy;
    double wantX, wantY, wantDx, wantDy;
};

class ParticleWalls : public ParticleTest, public ::testing::WithParamInterface<WallCase> {};

TEST_P(ParticleWalls, MoveSetsOntoTheWallAndNegatesThatAxisAlone) {
    const WallCase& c = GetParam();
    Particle p{rt::blank};
    // The particle is blank, so no draws are taken, and angle, da and the rest stay zero; only the
    // fields set here affect the move.
    p.size = c.size, p.x = c.x, p.y = c.y, p.dx = c.dx, p.dy = c.dy;
    p.move();
    EXPECT_DOUBLE_EQ(p.x, c.wantX) << c.what;
    EXPECT_DOUBLE_EQ(p.y, c.wantY) << c.what;
    EXPECT_DOUBLE_EQ(p.dx, c.wantDx) << c.what;
    EXPECT_DOUBLE_EQ(p.dy, c.wantDy) << c.what;
}

// Size 1 gives margin 30: walls at x 30 and 770, y 30 and 570.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParticleWalls,
    ::testing::Values(
        WallCase{"ends exactly on the left wall: no bounce", 1, 31, 100, -1, 0, 30, 100, -1, 0},
        WallCase{"ends exactly on the right wall: no bounce", 1, 769, 100, 1, 0, 770, 100, 1, 0},
        WallCase{"ends exactly on the top wall: no bounce", 1, 100, 31, 0, -1, 100, 30, 0, -1},
        WallCase{"ends exactly on the bottom wall: no bounce", 1, 100, 569, 0, 1, 100, 570, 0, 1},
        WallCase{"29.5 crosses the left wall: set onto it", 1, 30.5, 100, -1, 0.25, 30, 100.25, 1, 0.25},
        WallCase{"crosses the right wall", 1, 769.5, 100, 1, 0, 770, 100, -1, 0},
        WallCase{"crosses the bottom wall, x untouched", 1, 100, 569.5, 0.5, 1, 100.5, 570, 0.5, -1},
        // Margin 450 > 400: both x tests act; below m the sign flips twice and is kept.
        WallCase{"margin above half the width, below m", 15, 100, 300, 1, 0, 350, 150, 1, 0},
        WallCase{"margin above half the width, at or above m", 15, 460, 300, -1, 0, 350, 150, 1, 0},
        // Margin 330 > 300 for y: ends on 600 - m = 270.
        WallCase{"margin above half the height", 11, 500, 100, 0, 1, 470, 270, 0, 1}));

// After 1000 moves, angle is 1000*0.1 = 100 and aspect is 1000*0.05 = 50. Neither is wrapped into
// a period, and add writes the angle as it stands.
TEST_F(ParticleTest, AngleAndAspectGrowUnreduced) {
    Particle p{rt::blank};
    p.size = 1, p.x = p.y = 100, p.da = 0.1, p.daspect = 0.05;
    for (int i = 0; i < 1000; ++i) p.move();
    EXPECT_NEAR(p.angle, 100, 1e-9);
    EXPECT_NEAR(p.aspect, 50, 1e-9);
    rt::FloatArray data;
    p.add(data);
    // Index 4 of add's group is the angle, after x, y, tile and size.
    EXPECT_NEAR(data.items[4], 100, 1e-9);
}

// createEmpty takes no draws, so every listed field reads 0. With dx and dy both zero, a move
// leaves the particle where it is.
TEST_F(ParticleTest, BlankParticleIsAllZeroAndStaysAtTheOrigin) {
    auto p = rt::cast<Particle>(rt::Value(Particle::staticClass().createEmpty()));
    ASSERT_TRUE(p);
    for (const std::string& f : p->fieldList()) EXPECT_EQ(rt::toFloat(p->getField(f)), 0) << f;
    p->move();
    EXPECT_EQ(p->x, 0);
    EXPECT_EQ(p->y, 0);
}

// [SECTION] Writers ---------------------------------------------------------------------
void sample(Particle& p) {
    // The sample's angle 0.5, size 1.5 and aspect 0.3 feed the addTrans row below.
    p.x = 10, p.y = 20, p.angle = 0.5, p.size = 1.5, p.aspect = 0.3;
    p.red = 0.1, p.green = 0.2, p.blue = 0.3, p.alpha = 0.4;
}

TEST_F(ParticleTest, WritersAppendTheirGroupsAfterWhatIsThere) {
    Particle p{rt::blank};
    sample(p);
    struct Row {
        void (Particle::*writer)(rt::FloatArray&) const;
        std::vector<double> group;
    };
    // C and S are the cosine and sine of the angle, scaled by size. k = cos(aspect)*0.75+1 scales
    // only the first column of addTrans's 2x2, so it stretches between 0.25 and 1.75.
    const double C = std::cos(0.5) * 1.5, S = std::sin(0.5) * 1.5, k = std::cos(0.3) * 0.75 + 1;
    const Row rows[] = {
        {&Particle::addSimple, {10, 20, 0}},
        {&Particle::addColoured, {10, 20, 0, 0.1, 0.2, 0.3, 0.4}},
        {&Particle::add, {10, 20, 0, 1.5, 0.5, 0.1, 0.2, 0.3, 0.4}},
        {&Particle::addTrans, {10, 20, 0, k * C, k * S, -S, C, 0.1, 0.2, 0.3, 0.4}},
    };
    // Each writer runs twice: once into an empty list, and once into a list already holding 7 and
    // 8. The second run shows the group is appended after what is there, not written over it.
    for (const Row& r : rows) {
        rt::FloatArray empty;
        (p.*r.writer)(empty);
        EXPECT_EQ(empty.items, r.group);
        rt::FloatArray some({7, 8});
        (p.*r.writer)(some);
        ASSERT_EQ(some.items.size(), 2 + r.group.size());
        EXPECT_EQ(some.items[0], 7);
        EXPECT_EQ(some.items[1], 8);
        EXPECT_EQ(std::vector<double>(some.items.begin() + 2, some.items.end()), r.group);
    }
    EXPECT_EQ(p.x, 10);  // writers change nothing in the particle
}

// At angle 0, aspect 0 and size 2: C = 2, S = 0 and k = 1*0.75+1 = 1.75. So the group holds 3.5,
// 0, -0 and 2 at indices 3 to 6.
TEST_F(ParticleTest, AddTransAtAngleZeroAndAspectZero) {
    Particle p{rt::blank};
    p.size = 2;
    rt::FloatArray data;
    p.addTrans(data);
    ASSERT_EQ(data.items.size(), 11u);
    EXPECT_DOUBLE_EQ(data.items[3], 1.75 * 2);
    EXPECT_DOUBLE_EQ(data.items[4], 0);
    EXPECT_DOUBLE_EQ(data.items[5], 0);  // -0 compares equal
    EXPECT_DOUBLE_EQ(data.items[6], 2);
}

// [SECTION] Reflective face ---------------------------------------------------------------
TEST_F(ParticleTest, NamesAndFieldListInDeclaredOrder) {
    // Methods come first in memberNames, then the fields in the same order fieldList gives.
    // Particle has no statics.
    const rt::Class& c = Particle::staticClass();
    EXPECT_EQ(c.shortClassName(), "Particle");
    EXPECT_EQ(c.memberNames(), (std::vector<std::string>{"move", "addColoured", "addTrans", "add", "addSimple",
                                                          "daspect", "da", "dy", "dx", "size", "aspect", "angle",
                                                          "alpha", "blue", "green", "red", "y", "x"}));
    EXPECT_TRUE(c.staticNames().empty());
    Particle p{rt::blank};
    EXPECT_EQ(p.fieldList(), (std::vector<std::string>{"daspect", "da", "dy", "dx", "size", "aspect", "angle",
                                                        "alpha", "blue", "green", "red", "y", "x"}));
}

// A write by name converts the value to a float: "2" gives 2, null gives 0, true gives 1, "
// -1.5e1x" gives -15, and a list gives 0. The answer is the value passed, with its own type, while
// the read-back is always a float.
TEST_F(ParticleTest, WritesByNameStoreTheFloatFormAndAnswerTheValuePassed) {
    auto p = rt::make<Particle>(rt::blank);
    struct Row {
        rt::Value in;
        double stored;
    };
    const Row rows[] = {{rt::Value("2"), 2}, {rt::Value(), 0}, {rt::Value(true), 1}, {rt::Value(3), 3},
                        {rt::Value("  -1.5e1x"), -15}, {rt::Value(rt::make<rt::FloatArray>()), 0}};
    for (const Row& r : rows) {
        rt::Value answer = p->setField("size", r.in);
        EXPECT_TRUE(answer == r.in);
        EXPECT_EQ(answer.type(), r.in.type());
        EXPECT_EQ(p->size, r.stored) << rt::toText(r.in);
        EXPECT_TRUE(p->getField("size").isFloat());
    }
}

// A method name, a wrong-case name or an unknown name raises "Invalid field:" plus the name on
// write and changes nothing. A read of an unknown name, the empty name included, answers null
// instead of raising.
TEST_F(ParticleTest, BadNamesRaiseOnWriteAndReadNull) {
    auto p = rt::make<Particle>(rt::blank);
    for (const char* name : {"move", "X", "add", "nope"}) {
        try {
            p->setField(name, rt::Value(1));
            ADD_FAILURE() << name;
        } catch (const rt::Error& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Invalid field:") + name);
        }
    }
    EXPECT_EQ(p->x, 0);
    EXPECT_TRUE(p->getField("X").isNull());
    EXPECT_TRUE(p->getField("").isNull());
}

// Each read of a method name builds a new bound function, so two reads compare unequal. Calling
// the move read here adds dx 2 to x 100, giving 102.
TEST_F(ParticleTest, MethodsByNameAreBoundAndAnswerNull) {
    auto p = rt::make<Particle>(rt::blank);
    p->size = 1, p->x = 100, p->y = 100, p->dx = 2;
    rt::Value move = p->getField("move");
    EXPECT_FALSE(move == p->getField("move"));  // a new function value per read
    EXPECT_TRUE(rt::call(move, {}).isNull());
    EXPECT_EQ(p->x, 102);

    // A float list is written into; another list is copied, leaving the caller's as it was.
    auto floats = rt::make<rt::FloatArray>();
    // A FloatArray receives add's nine values directly.
    EXPECT_TRUE(rt::call(p->getField("add"), {rt::Value(floats)}).isNull());
    EXPECT_EQ(floats->items.size(), 9u);
    // A DynamicArray is copied for the writer, so the caller's list keeps its two items.
    auto dyn = rt::make<rt::DynamicArray>(std::vector<rt::Value>{rt::Value(1), rt::Value("x")});
    rt::call(p->getField("addSimple"), {rt::Value(dyn)});
    EXPECT_EQ(dyn->items.size(), 2u);
    // Not a list at all: nothing happens, nothing is raised.
    EXPECT_NO_THROW(rt::call(p->getField("addColoured"), {rt::Value(5)}));
}

// Creation by reflection runs the drawing constructor, ten draws, whatever the arguments passed.
// createEmpty takes none, so the count stays at ten.
TEST_F(ParticleTest, CreationByReflection) {
    int draws = 0;
    scene::setRandomSource([&] {
        ++draws;
        return 0.5;
    });
    rt::Ref<rt::Object> o = Particle::staticClass().createInstance({rt::Value(1), rt::Value("a")});
    EXPECT_EQ(draws, 10);
    ASSERT_TRUE(rt::cast<Particle>(rt::Value(o)));
    EXPECT_TRUE(Particle::staticClass().test(o.get()));
    Particle::staticClass().createEmpty();
    EXPECT_EQ(draws, 10);
}

}  // namespace
