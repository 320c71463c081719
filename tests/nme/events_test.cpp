// events_test.cpp: listeners and their delivery: the argument they get, strong holding,
// order, changes made during a dispatch, stopping, and travel along the display list.
// Arrivals on the stage are display_test.cpp's; the frame's "enterFrame" is lib_test.cpp's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib_fixture.hpp"
#include "nme/display.hpp"
#include "nme/lib.hpp"
#include "nme/module.hpp"
#include "runtime/runtime.hpp"

namespace {

using nme::Event;
using nme::EventDispatcher;
using nme::Sprite;

// A fixture that records which listeners ran, in order, and how many arguments each was given.
class EventsTest : public libtest::LibFixture {
protected:

    // A listener that writes `tag` into the log when called.
    rt::Value logger(std::string tag) {
        // The tag is captured by value, so each listener keeps its own. Every call appends to log
        // and to args together.
        return rt::Value(rt::function([this, tag](rt::Args a) {
            log.push_back(tag);
            args.push_back(static_cast<int32_t>(a.size()));
            return rt::Value();
        }));
    }
    std::vector<std::string> log;
    std::vector<int32_t> args;
};

TEST_F(EventsTest, ListenerGetsTheEventAsItsOneArgument) {
    auto d = rt::make<EventDispatcher>();
    rt::Ref<Event> seen;
    rt::Ref<rt::Object> seenTarget, seenCurrent;
    size_t argc = 0;
    d->addEventListener("ping", rt::Value(rt::function([&](rt::Args a) {
                            argc = a.size();
                            // The single argument is the dispatched Event itself, the very object
                            // that was passed in.
                            seen = rt::cast<Event>(a[0]);
                            seenTarget = seen->target;
                            seenCurrent = seen->currentTarget;
                            return rt::Value();
                        })));
    auto e = rt::make<Event>("ping");
    // With no listener cancelling it, dispatchEvent returns true.
    EXPECT_TRUE(d->dispatchEvent(e));
    EXPECT_EQ(argc, 1u);
    EXPECT_EQ(seen, e);
    EXPECT_EQ(seenTarget.get(), d.get());
    EXPECT_EQ(seenCurrent.get(), d.get());
    // Over once the dispatch is done; the target stays for whoever kept the event.
    EXPECT_EQ(e->currentTarget, nullptr);
    EXPECT_EQ(e->target.get(), d.get());
}

TEST_F(EventsTest, OnlyListenersOfTheEventsTypeAreCalled) {
    auto d = rt::make<EventDispatcher>();
    d->addEventListener("a", logger("a"));
    d->addEventListener("b", logger("b"));
    // Only the listener for "b" runs; the listener for "a" stays registered.
    d->dispatchEvent(rt::make<Event>("b"));
    EXPECT_EQ(log, std::vector<std::string>{"b"});
    EXPECT_TRUE(d->hasEventListener("a"));
    EXPECT_FALSE(d->hasEventListener("c"));
    EXPECT_EQ(d->listenerCount("a"), 1u);
}

// The demo never removes its listeners and keeps no other reference to the function value:
// the dispatcher's hold must be what keeps it alive.
TEST_F(EventsTest, ListenersAreHeldByStrongReferences) {
    auto d = rt::make<EventDispatcher>();
    int calls = 0;
    // The raw pointer lets the test read the function's reference count after the local Ref has
    // gone.
    rt::Function* raw = nullptr;
    {
        auto fn = rt::function([&](rt::Args) {
            ++calls;
            return rt::Value();
        });
        raw = fn.get();
        // Weak reference is requested, yet the dispatcher must still hold the listener strongly.
        d->addEventListener("x", rt::Value(fn), false, 0, /*useWeakReference=*/true);
    }
    // The block ended, so the dispatcher's hold is the only thing left to keep the count at 1 or
    // more.
    EXPECT_GE(raw->refCount(), 1u);
    d->dispatchEvent(rt::make<Event>("x"));
    EXPECT_EQ(calls, 1);
}

// Called by name with only type and listener, as the demo does: capture false, priority 0.
TEST_F(EventsTest, AbsentOptionalArgumentsByNameMeanTargetPhaseAndPriorityZero) {
    auto d = rt::make<EventDispatcher>();
    // The method is fetched by name, so the call below passes only the type and the listener.
    rt::Value add = d->getField("addEventListener");
    d->addEventListener("x", logger("high"), false, 1);
    d->addEventListener("x", logger("low"), false, -1);
    rt::call(add, {rt::Value("x"), logger("byName")});
    d->dispatchEvent(rt::make<Event>("x"));
    // The by-name listener, with priority 0, falls between 1 and -1.
    EXPECT_EQ(log, (std::vector<std::string>{"high", "byName", "low"}));
}

TEST_F(EventsTest, HigherPriorityFirstThenOrderOfAdding) {
    auto d = rt::make<EventDispatcher>();
    struct Row {
        const char* tag;
        int32_t priority;
    };
    // Equal priorities keep the order they were added in: b5 before e5 and a0 before c0.
    for (Row r : {Row{"a0", 0}, Row{"b5", 5}, Row{"c0", 0}, Row{"d-2", -2}, Row{"e5", 5}})
        d->addEventListener("x", logger(r.tag), false, r.priority);
    d->dispatchEvent(rt::make<Event>("x"));
    EXPECT_EQ(log, (std::vector<std::string>{"b5", "e5", "a0", "c0", "d-2"}));
}

TEST_F(EventsTest, TheSameFunctionValueTwiceIsOneListener) {
    auto d = rt::make<EventDispatcher>();
    rt::Value fn = logger("once");
    // Adding the same value a second time registers nothing new.
    d->addEventListener("x", fn);
    d->addEventListener("x", fn);
    d->dispatchEvent(rt::make<Event>("x"));
    EXPECT_EQ(log.size(), 1u);
    // A single remove takes it away completely.
    d->removeEventListener("x", fn);
    EXPECT_FALSE(d->hasEventListener("x"));
}

TEST_F(EventsTest, ListenerAddedDuringDispatchWaitsForTheNextOne) {
    auto d = rt::make<EventDispatcher>();
    rt::Value late = logger("late");
    d->addEventListener("x", rt::Value(rt::function([&](rt::Args) {
                            log.push_back("first");
                            // late is added while the first dispatch is running, so it is not
                            // called until the next dispatch.
                            d->addEventListener("x", late);
                            return rt::Value();
                        })));
    d->dispatchEvent(rt::make<Event>("x"));
    EXPECT_EQ(log, std::vector<std::string>{"first"});
    d->dispatchEvent(rt::make<Event>("x"));
    // In the second dispatch, first adds late again. It is the same value, so late still runs only
    // once.
    EXPECT_EQ(log, (std::vector<std::string>{"first", "first", "late"}));
}

// A listener that dispatches again, many levels deep, must not disturb the listeners still
// due in the outer dispatches (they share one stack that grows under them).
TEST_F(EventsTest, NestedDispatchesKeepTheOuterListenersDue) {
    auto d = rt::make<EventDispatcher>();
    int depth = 0;
    // The first listener dispatches again from inside itself 40 times, for 41 dispatches in total
    // (depth 0 to 40).
    d->addEventListener("x", rt::Value(rt::function([&](rt::Args) {
                            log.push_back("in" + std::to_string(depth));
                            if (depth < 40) {
                                ++depth;
                                d->dispatchEvent(rt::make<Event>("x"));
                            }
                            return rt::Value();
                        })));
    d->addEventListener("x", logger("second"));
    d->dispatchEvent(rt::make<Event>("x"));
    // Every one of the 41 dispatches must still reach "second" after its inner dispatch returns.
    EXPECT_EQ(std::count(log.begin(), log.end(), "second"), 41);
    // The outermost dispatch finishes last, so its "second" is the final entry.
    EXPECT_EQ(log.back(), "second");
}

TEST_F(EventsTest, StopImmediatePropagationSkipsTheRemainingListeners) {
    auto d = rt::make<EventDispatcher>();
    d->addEventListener("x", rt::Value(rt::function([&](rt::Args a) {
                            log.push_back("stopper");
                            // The stop is called by name on the event that was received.
                            rt::call(a[0].asObject()->getField("stopImmediatePropagation"), {});
                            return rt::Value();
                        })));
    d->addEventListener("x", logger("skipped"));
    d->dispatchEvent(rt::make<Event>("x"));
    EXPECT_EQ(log, std::vector<std::string>{"stopper"});
    // A later dispatch of the same event object starts afresh.
    log.clear();
    auto e = rt::make<Event>("x");
    // The event is already stopped before dispatch. Logging "stopper" proves the dispatch cleared
    // the stop, because otherwise nothing would run; stopper then stops it again, so "skipped"
    // never runs.
    e->stopImmediatePropagation();
    d->dispatchEvent(e);
    EXPECT_EQ(log, std::vector<std::string>{"stopper"});
}

TEST_F(EventsTest, AnErrorInAListenerTravelsOutAndLeavesDispatchUsable) {
    auto d = rt::make<EventDispatcher>();
    d->addEventListener("x", rt::Value(rt::function([](rt::Args) -> rt::Value { throw rt::Error("boom"); })));
    // The listener's error leaves dispatchEvent unchanged.
    EXPECT_THROW(d->dispatchEvent(rt::make<Event>("x")), rt::Error);
    // A later dispatch on another dispatcher must still work after the failed one.
    auto other = rt::make<EventDispatcher>();
    other->addEventListener("y", logger("y"));
    other->dispatchEvent(rt::make<Event>("y"));
    EXPECT_EQ(log, std::vector<std::string>{"y"});
}

TEST_F(EventsTest, BadArgumentsAreRefusedWithTheirName) {
    auto d = rt::make<EventDispatcher>();
    try {
        // A null listener is refused, and the message names the event type.
        d->addEventListener("enterFrame", rt::Value());
        FAIL() << "a null listener was accepted";
    } catch (const rt::Error& e) {
        EXPECT_NE(std::string(e.what()).find("enterFrame"), std::string::npos) << e.what();
    }
    EXPECT_THROW(d->dispatchEvent(nullptr), rt::Error);
    // Passing a string where an event is expected is refused when called by name.
    EXPECT_THROW(rt::call(d->getField("dispatchEvent"), {rt::Value("notAnEvent")}), rt::Error);
}

// Events do not travel unless made to bubble; "addedToStage" is one that does not.
TEST_F(EventsTest, NonBubblingEventStaysOnItsTarget) {
    auto parent = rt::make<Sprite>();
    auto child = rt::make<Sprite>();
    parent->addChild(child);
    parent->addEventListener("x", logger("parent"));
    // The parent listens for both the capture and the bubble phase; neither runs for an event that
    // does not bubble.
    parent->addEventListener("x", logger("parentCapture"), true);
    child->addEventListener("x", logger("child"));
    child->dispatchEvent(rt::make<Event>("x"));
    EXPECT_EQ(log, std::vector<std::string>{"child"});
}

TEST_F(EventsTest, BubblingEventGoesDownThroughCaptureThenBackUp) {
    auto top = rt::make<Sprite>();
    auto mid = rt::make<Sprite>();
    auto leaf = rt::make<Sprite>();
    top->addChild(mid);
    mid->addChild(leaf);
    for (auto [obj, tag] : {std::pair{top.get(), "top"}, std::pair{mid.get(), "mid"}, std::pair{leaf.get(), "leaf"}}) {
        obj->addEventListener("b", logger(std::string(tag) + ".capture"), true);
        obj->addEventListener("b", logger(std::string(tag)));
    }
    // The second argument makes the event bubble. Capture runs top-down over the ancestors only,
    // since leaf's capture listener is absent; the event is then delivered to leaf and bubbles up
    // through mid and top.
    leaf->dispatchEvent(rt::make<Event>("b", true));
    EXPECT_EQ(log, (std::vector<std::string>{"top.capture", "mid.capture", "leaf", "mid", "top"}));

    // stopPropagation lets the current object's listeners finish, then ends the travel.
    log.clear();
    // This stopper is added after mid's logger, so that logger still runs; only top's bubble
    // listener is cut off.
    mid->addEventListener("b", rt::Value(rt::function([](rt::Args a) {
                              rt::cast<Event>(a[0])->stopPropagation();
                              return rt::Value();
                          })));
    leaf->dispatchEvent(rt::make<Event>("b", true));
    EXPECT_EQ(log, (std::vector<std::string>{"top.capture", "mid.capture", "leaf", "mid"}));
}

TEST_F(EventsTest, EventReflection) {
    // The event class exposes its type constants as static fields and is built from (type,
    // bubbles).
    const rt::Class* c = rt::Registry::get().find("nme.events.Event");
    ASSERT_NE(c, nullptr);
    auto& cls = const_cast<rt::Class&>(*c);
    EXPECT_EQ(rt::toText(cls.getField("ADDED_TO_STAGE")), "addedToStage");
    EXPECT_EQ(rt::toText(cls.getField("ENTER_FRAME")), "enterFrame");
    auto e = rt::cast<Event>(rt::Value(cls.createInstance({rt::Value("enterFrame"), rt::Value(true)})));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->type, "enterFrame");
    EXPECT_TRUE(e->bubbles);
    EXPECT_EQ(rt::toText(e->getField("type")), "enterFrame");
    // An unknown name reads as null.
    EXPECT_TRUE(e->getField("nothing").isNull());
    try {
        // type can be read by name but not written.
        e->setField("type", rt::Value("other"));
        FAIL() << "type is read-only";
    } catch (const rt::Error& err) {
        EXPECT_STREQ(err.what(), "Invalid field:type");
    }
}

}  // namespace
