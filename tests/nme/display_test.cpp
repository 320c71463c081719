// display_test.cpp: the display-list tree (adding, moving, removing, refusals), arrivals on
// and departures from the stage, the stage's settings and size, and the reflective face of
// the display classes as a class derived from Sprite sees it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nme/display.hpp"
#include "nme/graphics.hpp"
#include "nme/lib.hpp"
#include "nme/module.hpp"
#include "runtime/runtime.hpp"
#include "tests/nme/lib_fixture.hpp"

namespace {

using nme::DisplayObject;
using nme::Event;
using nme::Sprite;
using nme::Stage;

// A class of a program, derived from Sprite and registered with nothing of its own but a
// field: everything else must be answered by Sprite's chain.
class DemoSprite : public Sprite {
    RT_CLASS(DemoSprite)
public:
    DemoSprite() = default;
    explicit DemoSprite(rt::BlankTag b) : Sprite(b) {}
    // The one field the class adds. It is read by name through the getter registered below, and
    // writes by name pass through rt::toInt first.
    int32_t level = 0;
    static void registerClass() {
        // Registers under a full and a short name with Sprite's class as the super, declaring only
        // "level" and default creation, so every other name has to be answered by Sprite's chain;
        // DerivedSpriteHandsUnknownNamesOnToSpritesChain relies on this.
        rt::ClassBuilder<DemoSprite>("demo.DemoSprite", "DemoSprite", &Sprite::staticClass())
            .field("level", [](DemoSprite& d) { return d.level; },
                   [](DemoSprite& d, const rt::Value& v) { d.level = rt::toInt(v); })
            .defaultCreation()
            .done();
    }
};

// Each test gets a fresh 800 x 600 stage and two empty logs that watch() fills.
class DisplayTest : public libtest::LibFixture {
protected:
    void SetUp() override {
        LibFixture::SetUp();
        DemoSprite::registerClass();
        // The width 800 and height 600 are what StageSettingsReadBackAndDispatchNothing and
        // StageFieldsByName later read back as stageWidth and stageHeight.
        stage = rt::make<Stage>(800, 600, 0x000000u, 60.0);
    }

    // Logs "<name>:<type>" when o receives an event of that type, and whether o could see
    // the stage at that moment.
    void watch(const rt::Ref<DisplayObject>& o, const std::string& name, const char* type) {
        // The listener captures a raw pointer, not the Ref. Since o holds its own listener,
        // capturing the Ref would make o keep itself alive through a cycle.
        DisplayObject* raw = o.get();
        o->addEventListener(type, rt::Value(rt::function([this, raw, name, type](rt::Args a) {
                                log.push_back(name + ":" + type);
                                // Records whether o's stage was already set when the event reached
                                // it. The tests use this to show that arrivals come after the
                                // stage is set and departures come before it is cleared.
                                sawStage.push_back(raw->stage() == stage.get());
                                // Each listener must get exactly one argument, the event.
                                EXPECT_EQ(a.size(), 1u);
                                return rt::Value();
                            })));
    }
    // Makes a fresh object with its name set. The name is not what the logs record; watch() takes
    // its own label.
    template <class T = Sprite>
    rt::Ref<T> named(const std::string& n) {
        auto s = rt::make<T>();
        s->name = n;
        return s;
    }

    rt::Ref<Stage> stage;
    // Holds one "<name>:<type>" entry per delivery, in delivery order. Listeners made outside
    // watch() may also push to it.
    std::vector<std::string> log;
    // Gets one entry per delivery made through watch(). It lines up with log only while every log
    // entry comes from watch().
    std::vector<bool> sawStage;
};

// [tree] ------------------------------------------------------------------------------

TEST_F(DisplayTest, AddChildAppendsAndSetsTheParent) {
    // Children keep the order in which they were appended, so b's index is 1 after a's 0.
    auto c = named("c");
    auto a = named("a"), b = named("b");
    c->addChild(a);
    c->addChild(b);
    ASSERT_EQ(c->numChildren(), 2);
    EXPECT_EQ(c->children()[0].get(), a.get());
    EXPECT_EQ(c->children()[1].get(), b.get());
    EXPECT_EQ(a->parent(), c.get());
    EXPECT_EQ(c->getChildIndex(b.get()), 1);
    EXPECT_TRUE(c->contains(a.get()));
    // contains counts the container itself and looks only downward: a child does not contain its
    // parent.
    EXPECT_TRUE(c->contains(c.get()));
    EXPECT_FALSE(a->contains(c.get()));
}

TEST_F(DisplayTest, AddingAChildAgainMovesItToTheTop) {
    auto c = named("c");
    auto a = named("a"), b = named("b");
    c->addChild(a);
    c->addChild(b);
    // Adding a child that is already present does not duplicate it. The count stays 2 and the list
    // goes from [a, b] to [b, a].
    c->addChild(a);
    ASSERT_EQ(c->numChildren(), 2);
    EXPECT_EQ(c->children()[1].get(), a.get());
    // addChildAt with a present child moves it as well: [b, a] becomes [a, b].
    c->addChildAt(a, 0);
    EXPECT_EQ(c->children()[0].get(), a.get());
}

TEST_F(DisplayTest, AChildWithAParentLeavesItFirst) {
    auto p1 = named("p1"), p2 = named("p2");
    auto kid = named("kid");
    p1->addChild(kid);
    // Adding kid to p2 first detaches it from p1, so kid ends up with one parent and p1 is left
    // empty.
    p2->addChild(kid);
    EXPECT_EQ(p1->numChildren(), 0);
    EXPECT_EQ(p2->numChildren(), 1);
    EXPECT_EQ(kid->parent(), p2.get());
}

TEST_F(DisplayTest, ChildrenForgetAContainerThatGoesAway) {
    auto kid = named("kid");
    {
        // p's last reference goes at the end of this block. The kid's parent and stage must then
        // read null rather than point at the freed container.
        auto p = named("p");
        p->addChild(kid);
    }
    EXPECT_EQ(kid->parent(), nullptr);
    EXPECT_EQ(kid->stage(), nullptr);
}

TEST_F(DisplayTest, ChildrenForgetAContainerTheCycleCollectorFrees) {
    auto kid = named("kid");
    {
        auto p = named("p");
        p->addChild(kid);
        // The container holds itself through a listener bound to it: only the collector frees it.
        p->addEventListener("ping", p->getField("removeChild"));
    }
    // collectCycles returns how many objects it freed, and p must be among them.
    EXPECT_GE(rt::collectCycles(), 1u);
    EXPECT_EQ(kid->parent(), nullptr);
    EXPECT_EQ(kid->stage(), nullptr);
    // Re-parenting the kid must succeed after the collector ran, with the old parent pointer
    // already cleared.
    auto other = named("other");
    other->addChild(kid);  // leaves no freed parent behind
    EXPECT_EQ(kid->parent(), other.get());
}

TEST_F(DisplayTest, BadTreeOperationsAreRefused) {
    auto top = named("top"), mid = named("mid"), other = named("other");
    top->addChild(mid);
    // The shape is never added anywhere; it serves only to show that getChildIndex gives -1 for an
    // object that is not a child.
    auto shape = rt::make<nme::Shape>();
    struct Case {
        const char* what;
        std::function<void()> op;
    };
    // Each case must raise rt::Error. top has one child, so the valid insert indexes are 0 and 1,
    // which makes 2 past the end; removeChildAt(1) is past the only index, 0. The last case passes
    // a string to addChild through reflection.
    const Case cases[] = {
        {"null child", [&] { top->addChild(nullptr); }},
        {"itself", [&] { top->addChild(top); }},
        {"an ancestor", [&] { mid->addChild(top); }},
        {"a stage", [&] { top->addChild(stage); }},
        {"index past the end", [&] { top->addChildAt(other, 2); }},
        {"negative index", [&] { top->addChildAt(other, -1); }},
        {"removing a non-child", [&] { top->removeChild(other); }},
        {"removing null", [&] { top->removeChild(nullptr); }},
        {"removeChildAt past the end", [&] { top->removeChildAt(1); }},
        {"by name, a non-display object", [&] { rt::call(top->getField("addChild"), {rt::Value("text")}); }},
    };
    // After every refusal the tree must be as it was: top holds only mid, and other has no parent.
    for (const Case& c : cases) {
        EXPECT_THROW(c.op(), rt::Error) << c.what;
        // Nothing changed on the way to the refusal.
        EXPECT_EQ(top->numChildren(), 1) << c.what;
        EXPECT_EQ(mid->parent(), top.get()) << c.what;
        EXPECT_EQ(other->parent(), nullptr) << c.what;
    }
    // Reading out of range is not an error, unlike removeChildAt: getChildAt gives null and
    // getChildIndex gives -1.
    EXPECT_EQ(top->getChildAt(5), nullptr);
    EXPECT_EQ(top->getChildIndex(shape.get()), -1);
}

// [stage arrivals] --------------------------------------------------------------------

TEST_F(DisplayTest, StageIsSeenThroughTheParentChainOnly) {
    // b lies under a, which is not yet on the stage, so b has no stage even though it has a
    // parent.
    auto a = named("a"), b = named("b");
    a->addChild(b);
    EXPECT_EQ(b->stage(), nullptr);
    stage->addChild(a);
    EXPECT_EQ(a->stage(), stage.get());
    EXPECT_EQ(b->stage(), stage.get());
    // The stage reports itself as its own stage.
    EXPECT_EQ(stage->stage(), stage.get());
    stage->removeChild(a);
    // Removing a clears the stage for its whole subtree, even though b's own parent does not
    // change.
    EXPECT_EQ(b->stage(), nullptr);
}

// The root object of the demo does its whole set-up inside this delivery, so it must be
// synchronous, reach the arriving object first and then its descendants, and never the parent.
TEST_F(DisplayTest, AddedToStageReachesTheChildThenItsDescendantsInsideAddChild) {
    // parent is already on the stage before any listener is installed. Its log would show an
    // arrival only if adding child wrongly announced it again.
    auto parent = named("parent");
    stage->addChild(parent);
    auto child = named("child"), g1 = named("g1"), g2 = named("g2"), gg = named("gg");
    child->addChild(g1);
    g1->addChild(gg);
    child->addChild(g2);
    for (auto& [o, n] : std::vector<std::pair<rt::Ref<Sprite>, std::string>>{
             {parent, "parent"}, {child, "child"}, {g1, "g1"}, {g2, "g2"}, {gg, "gg"}})
        watch(o, n, Event::ADDED_TO_STAGE);
    parent->addChild(child);
    // A single addChild delivers depth first, in pre-order: gg comes before g2 because g1's
    // subtree is finished before its next sibling.
    EXPECT_EQ(log, (std::vector<std::string>{"child:addedToStage", "g1:addedToStage", "gg:addedToStage",
                                             "g2:addedToStage"}));
    // All four deliveries found the stage already set.
    EXPECT_EQ(sawStage, std::vector<bool>(4, true));
}

TEST_F(DisplayTest, NothingArrivesOffTheStageUntilTheSubtreeJoinsIt) {
    auto a = named("a"), b = named("b");
    watch(a, "a", Event::ADDED_TO_STAGE);
    watch(b, "b", Event::ADDED_TO_STAGE);
    // Joining a container that is off the stage announces nothing.
    a->addChild(b);
    EXPECT_TRUE(log.empty());
    stage->addChild(a);
    EXPECT_EQ(log, (std::vector<std::string>{"a:addedToStage", "b:addedToStage"}));
    // Reordering on the stage is no arrival.
    stage->addChild(named("z"));
    // Adding z and then adding a again only reorders the stage's children. Since a is already on
    // the stage, the log keeps its two entries.
    stage->addChild(a);
    EXPECT_EQ(log.size(), 2u);
}

// The demo's shape: a listener of the arriving object adds a child to it. That child arrives
// through its own addChild, and the outer delivery must not announce it a second time.
TEST_F(DisplayTest, ChildAddedByAnArrivalListenerArrivesOnce) {
    auto root = named("root");
    auto scene = named("scene");
    watch(scene, "scene", Event::ADDED_TO_STAGE);
    // This listener pushes to log directly, so sawStage gets an entry only from scene's watch().
    root->addEventListener(Event::ADDED_TO_STAGE, rt::Value(rt::function([&](rt::Args) {
                               log.push_back("root:addedToStage");
                               // scene arrives inside this inner addChild, before "root:done". The
                               // outer delivery, which walks root's descendants, must then skip
                               // scene, leaving one scene entry.
                               root->addChild(scene);
                               log.push_back("root:done");
                               return rt::Value();
                           })));
    stage->addChild(root);
    EXPECT_EQ(log, (std::vector<std::string>{"root:addedToStage", "scene:addedToStage", "root:done"}));
}

TEST_F(DisplayTest, RemovedFromStageIsDeliveredWhileTheStageIsStillVisible) {
    auto a = named("a"), b = named("b");
    a->addChild(b);
    stage->addChild(a);
    watch(a, "a", Event::REMOVED_FROM_STAGE);
    watch(b, "b", Event::REMOVED_FROM_STAGE);
    // The stage's own listener shows that a departing child's event does not reach its former
    // parent.
    watch(stage, "stage", Event::REMOVED_FROM_STAGE);
    stage->removeChild(a);
    // The departing object is told first and then its descendants; the stage is never told.
    EXPECT_EQ(log, (std::vector<std::string>{"a:removedFromStage", "b:removedFromStage"}));
    // Both still saw the stage when they were told, so the stage is cleared only after delivery.
    EXPECT_EQ(sawStage, (std::vector<bool>{true, true}));
    EXPECT_EQ(a->parent(), nullptr);

    // Moving from the stage to an off-stage container is a departure too.
    log.clear();
    // Going back onto the stage logs nothing, because only departures are watched.
    stage->addChild(a);
    auto offStage = named("off");
    // offStage's addChild detaches a from the stage implicitly, and that counts as a full
    // departure for a and b.
    offStage->addChild(a);
    EXPECT_EQ(log, (std::vector<std::string>{"a:removedFromStage", "b:removedFromStage"}));
}

// [stage] -----------------------------------------------------------------------------

// Lists deeper than any call stack: built from the top on the stage (each addChild's checks
// must not walk the depth above it), built from the bottom and then put on the stage (every
// object arrives), taken off again, and let go (the chain must not be freed recursively).
TEST_F(DisplayTest, AVeryDeepListIsBuiltMovedAndFreedWhole) {
    // One hundred thousand levels, far deeper than any recursive walk could go on a call stack.
    constexpr int kDepth = 100000;
    struct Case {
        const char* name;
        bool fromTheTop;
    };
    for (const Case c : {Case{"from the top, on the stage", true}, Case{"from the bottom, then put on it", false}}) {
        SCOPED_TRACE(c.name);
        int arrivals = 0;
        // One function value is added to every object, so arrivals counts deliveries across the
        // whole chain.
        const rt::Value count = fn([&arrivals](rt::Args) { ++arrivals; });
        // top and deepest start as the same single sprite; one end of the chain then grows,
        // depending on the case.
        rt::Ref<Sprite> top = rt::make<Sprite>(), deepest = top;
        deepest->addEventListener(Event::ADDED_TO_STAGE, count);
        // From the top: the root is on the stage first, so each addChild below attaches to an
        // object already on the stage, and the new child arrives at once.
        if (c.fromTheTop) stage->addChild(top);
        for (int i = 1; i < kDepth; ++i) {
            if (c.fromTheTop) {
                auto next = rt::make<Sprite>();
                next->addEventListener(Event::ADDED_TO_STAGE, count);
                deepest->addChild(next);
                deepest = next;
            } else {
                // From the bottom: each new parent wraps the current top. The chain stays off the
                // stage until the whole chain is added later.
                auto parent = rt::make<Sprite>();
                parent->addEventListener(Event::ADDED_TO_STAGE, count);
                parent->addChild(top);
                top = parent;
            }
        }
        if (!c.fromTheTop) stage->addChild(top);
        // Both cases count 1 + 99,999 = 100,000 arrivals, exactly one per object.
        EXPECT_EQ(arrivals, kDepth);
        EXPECT_EQ(deepest->stage(), stage.get());
        stage->removeChild(top);
        // Removing the root clears the stage all the way down to the deepest object.
        EXPECT_EQ(deepest->stage(), nullptr);
        // deepest is dropped first, leaving top as the last holder of the chain, so releasing top
        // frees all 100,000 objects in one go.
        deepest = nullptr;
        top = nullptr;
    }
}

TEST_F(DisplayTest, StageSettingsReadBackAndDispatchNothing) {
    int calls = 0;
    // Listeners for resize, arrival and frame are added on the stage; changing settings must call
    // none of them.
    for (const char* t : {Event::RESIZE, Event::ADDED_TO_STAGE, Event::ENTER_FRAME})
        stage->addEventListener(t, rt::Value(rt::function([&](rt::Args) {
                                    ++calls;
                                    return rt::Value();
                                })));
    stage->setScaleMode(nme::StageScaleMode::SHOW_ALL);
    // The constants read back as their strings: SHOW_ALL as "showAll" and NO_SCALE as "noScale".
    EXPECT_EQ(stage->scaleMode(), "showAll");
    stage->setScaleMode(nme::StageScaleMode::NO_SCALE);
    EXPECT_EQ(stage->scaleMode(), "noScale");
    stage->setAlign(nme::StageAlign::TOP_LEFT);
    EXPECT_EQ(stage->align(), "TL");
    EXPECT_EQ(calls, 0);
    // A change of scale mode leaves the stage width at its constructed 800.
    EXPECT_EQ(stage->stageWidth, 800);
}

TEST_F(DisplayTest, AlignmentIsKeptAsVerticalThenHorizontalLetter) {
    struct Case {
        const char* given;
        const char* kept;
    };
    // "LT" is stored as "TL", vertical letter first. "TB" keeps nothing because opposite letters
    // cancel. In "xTz" the unknown letters drop out and "T" remains.
    for (Case c : {Case{"TL", "TL"}, Case{"LT", "TL"}, Case{"BR", "BR"}, Case{"R", "R"}, Case{"", ""},
                   Case{"TB", ""},  // opposite letters cancel: centred that way
                   Case{"xTz", "T"}}) {
        stage->setAlign(c.given);
        EXPECT_EQ(stage->align(), c.kept) << c.given;
    }
}

TEST_F(DisplayTest, UnknownScaleModeIsRefusedByName) {
    // A known mode is set first, so that the last check can show the refused write changed
    // nothing.
    stage->setScaleMode(nme::StageScaleMode::NO_SCALE);
    try {
        stage->setField("scaleMode", rt::Value("stretchy"));
        FAIL() << "accepted";
    } catch (const rt::Error& e) {
        // The error text must include the refused value itself.
        EXPECT_NE(std::string(e.what()).find("stretchy"), std::string::npos) << e.what();
    }
    EXPECT_EQ(stage->scaleMode(), "noScale");
}

TEST_F(DisplayTest, StageSizeFollowsTheWindowAndTellsResizeListeners) {
    int resizes = 0;
    stage->addEventListener(Event::RESIZE, rt::Value(rt::function([&](rt::Args) {
                                ++resizes;
                                return rt::Value();
                            })));
    // The first real change: both sizes update, the new width is also seen by name, and one resize
    // event is sent.
    stage->windowResized(1024, 700);
    EXPECT_EQ(stage->stageWidth, 1024);
    EXPECT_EQ(stage->stageHeight, 700);
    EXPECT_EQ(rt::toInt(stage->getField("stageWidth")), 1024);
    stage->windowResized(1024, 700);  // the same size again is no change
    stage->windowResized(-5, 10);     // a nonsense size is taken as empty, never negative
    EXPECT_EQ(stage->stageWidth, 0);
    // The two resizes are 800 x 600 to 1024 x 700 and then 1024 x 700 to 0 x 10. The repeated 1024
    // x 700 sent nothing.
    EXPECT_EQ(resizes, 2);
}

// [reflection] ------------------------------------------------------------------------

TEST_F(DisplayTest, DerivedSpriteHandsUnknownNamesOnToSpritesChain) {
    auto d = rt::make<DemoSprite>();
    // An unknown name reads as null but cannot be written.
    EXPECT_TRUE(d->getField("foo").isNull());
    try {
        d->setField("foo", rt::Value(1));
        FAIL() << "wrote an unknown name";
    } catch (const rt::Error& e) {
        EXPECT_STREQ(e.what(), "Invalid field:foo");
    }
    // Names of the chain work through the derived class.
    d->setField("x", rt::Value("12.5"));
    d->setField("alpha", rt::Value(0));
    d->setField("visible", rt::Value(0));
    d->setField("name", rt::Value("hero"));
    d->setField("level", rt::Value(3));
    EXPECT_EQ(d->x, 12.5);
    EXPECT_EQ(d->alpha, 0.0);
    EXPECT_FALSE(d->visible);
    EXPECT_EQ(d->name, "hero");
    EXPECT_EQ(rt::toInt(d->getField("level")), 3);
    EXPECT_EQ(rt::toFloat(d->getField("x")), 12.5);
}

TEST_F(DisplayTest, ReadOnlyFieldsAndOperationsCannotBeWritten) {
    auto s = rt::make<Sprite>();
    // The list mixes computed read-only fields with methods. Writing any of them by name is
    // refused with the same message an unknown name gets.
    for (const char* name : {"parent", "stage", "graphics", "numChildren", "addChild", "removeChild",
                             "addEventListener", "dispatchEvent"}) {
        try {
            s->setField(name, rt::Value());
            ADD_FAILURE() << name << " was written";
        } catch (const rt::Error& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Invalid field:") + name);
        }
    }
}

TEST_F(DisplayTest, ReadingByNameAnswersTheRealState) {
    auto s = rt::make<Sprite>();
    // A sprite not in any container reads null for both parent and stage.
    EXPECT_TRUE(s->getField("parent").isNull());
    EXPECT_TRUE(s->getField("stage").isNull());
    stage->addChild(s);
    // Once the sprite is on the stage, both parent and stage read as the stage object.
    EXPECT_EQ(s->getField("parent").asObject(), stage.get());
    EXPECT_EQ(s->getField("stage").asObject(), stage.get());
    // Made on first read, the same object afterwards.
    rt::Value g1 = s->getField("graphics");
    ASSERT_TRUE(g1.isObject());
    // Reading graphics again gives the same object, not a fresh one.
    EXPECT_EQ(g1, s->getField("graphics"));
    EXPECT_EQ(g1.asObject(), static_cast<rt::Object*>(s->graphicsIfAny()));

    auto kid = rt::make<Sprite>();
    // addChild called by name returns the child it added.
    rt::Value back = rt::call(s->getField("addChild"), {rt::Value(kid)});
    EXPECT_EQ(back.asObject(), kid.get());
    EXPECT_EQ(rt::toInt(s->getField("numChildren")), 1);
    // removeChild by name empties the sprite again.
    rt::call(s->getField("removeChild"), {rt::Value(kid)});
    EXPECT_EQ(s->numChildren(), 0);
}

TEST_F(DisplayTest, ClassesRegisterUnderTheirPackagePaths) {
    struct Case {
        const char* name;
        const char* shortName;
        const char* super;
    };
    // Each row gives a class's full name, short name and expected super. A null super marks the
    // root of a chain, which is the case for Event, EventDispatcher and the two constant classes.
    for (Case c : {Case{"nme.events.Event", "Event", nullptr},
                   Case{"nme.events.EventDispatcher", "EventDispatcher", nullptr},
                   Case{"nme.display.DisplayObject", "DisplayObject", "nme.events.EventDispatcher"},
                   Case{"nme.display.InteractiveObject", "InteractiveObject", "nme.display.DisplayObject"},
                   Case{"nme.display.DisplayObjectContainer", "DisplayObjectContainer",
                        "nme.display.InteractiveObject"},
                   Case{"nme.display.Sprite", "Sprite", "nme.display.DisplayObjectContainer"},
                   Case{"nme.display.MovieClip", "MovieClip", "nme.display.Sprite"},
                   Case{"nme.display.Shape", "Shape", "nme.display.DisplayObject"},
                   Case{"nme.display.Stage", "Stage", "nme.display.DisplayObjectContainer"},
                   Case{"nme.display.StageScaleMode", "StageScaleMode", nullptr},
                   Case{"nme.display.StageAlign", "StageAlign", nullptr}}) {
        const rt::Class* cls = rt::Registry::get().find(c.name);
        ASSERT_NE(cls, nullptr) << c.name;
        EXPECT_EQ(cls->shortClassName(), c.shortName);
        if (c.super) {
            ASSERT_NE(cls->super(), nullptr) << c.name;
            EXPECT_EQ(cls->super()->name(), c.super);
        } else {
            EXPECT_EQ(cls->super(), nullptr) << c.name;
        }
    }
    // find gives a const pointer, but reading a static field needs the non-const class.
    auto& mode = const_cast<rt::Class&>(*rt::Registry::get().find("nme.display.StageScaleMode"));
    EXPECT_EQ(rt::toText(mode.getField("NO_SCALE")), "noScale");
    auto& align = const_cast<rt::Class&>(*rt::Registry::get().find("nme.display.StageAlign"));
    EXPECT_EQ(rt::toText(align.getField("TOP_LEFT")), "TL");
    // A sprite made by reflection is a working sprite; a stage cannot be made that way.
    auto made = rt::Registry::get().find("nme.display.Sprite")->createInstance({});
    // An instance built by reflection with no arguments casts to Sprite.
    EXPECT_TRUE(rt::cast<Sprite>(rt::Value(made)));
    // Stage has no reflective creation, so createInstance gives null.
    EXPECT_EQ(rt::Registry::get().find("nme.display.Stage")->createInstance({}), nullptr);
}

TEST_F(DisplayTest, StageFieldsByName) {
    stage->setField("scaleMode", rt::Value(nme::StageScaleMode::NO_SCALE));
    stage->setField("align", rt::Value(nme::StageAlign::TOP_LEFT));
    EXPECT_EQ(rt::toText(stage->getField("scaleMode")), "noScale");
    EXPECT_EQ(rt::toText(stage->getField("align")), "TL");
    EXPECT_EQ(rt::toInt(stage->getField("stageHeight")), 600);
    // stageWidth can be read by name but not written.
    EXPECT_THROW(stage->setField("stageWidth", rt::Value(5)), rt::Error);
    stage->setField("frameRate", rt::Value(0));  // clamped: the loop divides by it
    // Writing 0 must still leave a positive frame rate.
    EXPECT_GT(stage->frameRate, 0.0);
}

}  // namespace
