// display.cpp: event delivery, the display-list tree with its stage arrivals and departures,
// the stage's settings, and the reflective tables of these classes. Graphics itself is
// graphics.cpp's.
//
// Index: [SECTION] Helpers, [SECTION] Event, [SECTION] EventDispatcher,
//        [SECTION] DisplayObject, [SECTION] Containers, [SECTION] Stage,
//        [SECTION] Registration
#include "nme/display.hpp"

#include <algorithm>
#include <cmath>

#include "nme/graphics.hpp"
#include "runtime/convert.hpp"
#include "runtime/error.hpp"

namespace nme {

// [SECTION] Helpers -----------------------------------------------------------------
namespace {

rt::Value obj(rt::Object* o) { return rt::Value(o); }

// One stack shared by every dispatch: each dispatch pushes the listeners it is about to call
// and pops them when done, so nested dispatches stack above it and a steady frame reuses the
// storage the first frames grew.
std::vector<rt::Value>& listenerStack() {
    static std::vector<rt::Value> s;
    return s;
}

struct StackMark {
    std::vector<rt::Value>& s;
    size_t base;
    ~StackMark() { s.resize(base); }
};

// Visits the subtree rooted at o in paint order (o first, then depth first in child order)
// on a stack of its own, since a list may be deeper than the call stack. visit must neither
// change the tree nor call out to a listener; the stack is then never in use twice at once.
template <class Visit>
void forSubtree(DisplayObject& o, Visit&& visit) {
    static auto& stack = *new std::vector<DisplayObject*>();  // never destroyed: lists go at exit too
    stack.clear();
    stack.push_back(&o);
    while (!stack.empty()) {
        DisplayObject* d = stack.back();
        stack.pop_back();
        visit(*d);
        if (auto* c = dynamic_cast<DisplayObjectContainer*>(d)) {
            const auto& kids = c->children();
            // A list the cycle collector has let go of holds nulls until it goes.
            for (size_t i = kids.size(); i-- > 0;)
                if (kids[i]) stack.push_back(kids[i].get());
        }
    }
}

void collect(DisplayObject& o, std::vector<rt::Ref<DisplayObject>>& out) {
    forSubtree(o, [&out](DisplayObject& d) { out.emplace_back(&d); });
}

// Delivers a non-bubbling event of the given type to every object of the list that is (or
// is not) on the stage at its turn: a listener earlier in the walk may have moved the rest.
// Objects without a listener for the type get no event object at all.
void announce(const std::vector<rt::Ref<DisplayObject>>& objects, const char* type, bool onStage) {
    for (const auto& o : objects) {
        if ((o->stage() != nullptr) != onStage || !o->hasEventListener(type)) continue;
        o->dispatchEvent(rt::make<Event>(type));
    }
}

}  // namespace

// [SECTION] Event -------------------------------------------------------------------
std::string Event::toString() const {
    return "[Event type=\"" + type + "\" bubbles=" + (bubbles ? "true" : "false") +
           " cancelable=" + (cancelable ? "true" : "false") + "]";
}

// [SECTION] EventDispatcher ---------------------------------------------------------
void EventDispatcher::addEventListener(std::string_view type, const rt::Value& listener, bool useCapture,
                                       int32_t priority, bool /*useWeakReference*/) {
    if (listener.isNull()) throw rt::Error("addEventListener: the listener for \"" + std::string(type) + "\" is null");
    for (const Listener& l : listeners_)
        if (l.capture == useCapture && l.type == type && l.fn == listener) return;
    // Keep the list in calling order: after every listener of the same or higher priority.
    auto at = std::find_if(listeners_.begin(), listeners_.end(),
                           [&](const Listener& l) { return l.priority < priority; });
    listeners_.insert(at, Listener{std::string(type), listener, priority, useCapture});
}

void EventDispatcher::removeEventListener(std::string_view type, const rt::Value& listener, bool useCapture) {
    std::erase_if(listeners_, [&](const Listener& l) {
        return l.capture == useCapture && l.type == type && l.fn == listener;
    });
}

bool EventDispatcher::hasEventListener(std::string_view type) const { return listenerCount(type) != 0; }

size_t EventDispatcher::listenerCount(std::string_view type) const {
    return static_cast<size_t>(
        std::count_if(listeners_.begin(), listeners_.end(), [&](const Listener& l) { return l.type == type; }));
}

void EventDispatcher::deliver(Event& event, bool capturePhase) {
    auto& stack = listenerStack();
    StackMark mark{stack, stack.size()};
    for (const Listener& l : listeners_)
        if (l.capture == capturePhase && l.type == event.type) stack.push_back(l.fn);
    const size_t end = stack.size();
    if (end == mark.base) return;
    event.currentTarget = this;
    const rt::Value arg(static_cast<rt::Object*>(&event));
    for (size_t i = mark.base; i < end && !event.stopNow_; ++i) {
        // A copy: a nested dispatch may grow the stack and move what i points at.
        const rt::Value fn = stack[i];
        rt::call(fn, {arg});
    }
}

bool EventDispatcher::dispatchEvent(const rt::Ref<Event>& event) {
    if (!event) throw rt::Error("dispatchEvent: the event is null");
    rt::Ref<rt::Object> self(this);  // a listener may drop the last other reference
    event->target = this;
    event->stop_ = event->stopNow_ = false;
    event->eventPhase = Event::AT_TARGET;
    deliver(*event, false);
    event->currentTarget = nullptr;
    event->eventPhase = Event::NONE;
    return true;
}

// [SECTION] DisplayObject -----------------------------------------------------------
// Out of line so that display.hpp needs only a declaration of Graphics.
DisplayObject::DisplayObject() = default;
DisplayObject::DisplayObject(rt::BlankTag) {}
DisplayObject::~DisplayObject() = default;

rt::Ref<Graphics> DisplayObject::graphics() {
    if (!graphics_) graphics_ = rt::make<Graphics>();
    return graphics_;
}

Stage* DisplayObject::stage() const noexcept { return stage_; }

void DisplayObject::references(rt::RefVisitor& visit) {
    EventDispatcher::references(visit);
    visit(graphics_);
}

bool DisplayObject::dispatchEvent(const rt::Ref<Event>& event) {
    if (!event || !event->bubbles || !parent_) return EventDispatcher::dispatchEvent(event);
    rt::Ref<rt::Object> self(this);
    // The path is fixed before anyone is called: moving objects during the dispatch does not
    // change who hears this event.
    std::vector<rt::Ref<DisplayObject>> path;
    for (DisplayObject* p = parent_; p; p = p->parent_) path.emplace_back(p);
    Event& e = *event;
    e.target = this;
    e.stop_ = e.stopNow_ = false;
    e.eventPhase = Event::CAPTURING_PHASE;
    for (auto it = path.rbegin(); it != path.rend() && !e.stop_; ++it) (*it)->deliver(e, true);
    if (!e.stop_) {
        e.eventPhase = Event::AT_TARGET;
        deliver(e, false);
    }
    e.eventPhase = Event::BUBBLING_PHASE;
    for (auto it = path.begin(); it != path.end() && !e.stop_; ++it) (*it)->deliver(e, false);
    e.currentTarget = nullptr;
    e.eventPhase = Event::NONE;
    return true;
}

// [SECTION] Containers --------------------------------------------------------------
void DisplayObjectContainer::setStageOf(DisplayObject& root, Stage* s) {
    if (root.stage_ == s) return;  // the subtree already agrees with its root
    forSubtree(root, [s](DisplayObject& d) { d.stage_ = s; });
}

void DisplayObjectContainer::references(rt::RefVisitor& visit) {
    InteractiveObject::references(visit);
    for (rt::Ref<DisplayObject>& c : children_) {
        // A child the collector takes from a dying container may live on, held elsewhere:
        // it must not point back at the container, as the destructor below sees to for the
        // children it still has.
        if (c && visit.clearing()) {
            c->parent_ = nullptr;
            setStageOf(*c, nullptr);
        }
        visit(c);
    }
}

DisplayObjectContainer::~DisplayObjectContainer() {
    // Children may outlive their container; their parent and stage pointers must not.
    for (auto& c : children_) {
        if (!c) continue;  // let go already, by the cycle collector
        c->parent_ = nullptr;
        setStageOf(*c, nullptr);
    }
    // A child whose last holder is this list would go inside this destructor, and its
    // children inside its, one call deeper per level: a deep list would overflow the stack.
    // The outermost destructor lets them go one at a time instead.
    static auto* dying = new std::vector<rt::Ref<DisplayObject>>();  // never destroyed: used at exit
    static bool draining = false;
    for (auto& c : children_) dying->push_back(std::move(c));
    children_.clear();
    if (draining) return;
    draining = true;
    while (!dying->empty()) {
        rt::Ref<DisplayObject> last = std::move(dying->back());
        dying->pop_back();
    }  // each goes here, handing its own children to the loop
    draining = false;
}

void DisplayObjectContainer::addChild(const rt::Ref<DisplayObject>& child) { insert(child, children_.size()); }

void DisplayObjectContainer::addChildAt(const rt::Ref<DisplayObject>& child, int32_t index) {
    if (index < 0 || index > numChildren())
        throw rt::Error("addChildAt: index " + std::to_string(index) + " is outside 0.." + std::to_string(numChildren()));
    insert(child, static_cast<size_t>(index));
}

void DisplayObjectContainer::insert(const rt::Ref<DisplayObject>& childRef, size_t index) {
    if (!childRef) throw rt::Error("addChild: the child is null");
    // The caller's reference may live in the old parent's list, which changes below.
    rt::Ref<DisplayObject> child = childRef;
    if (dynamic_cast<Stage*>(child.get())) throw rt::Error("addChild: a Stage cannot be a child");
    // Only a container with children can hold this one; asking the others costs nothing,
    // which keeps building a deep list from the top linear.
    auto* asContainer = dynamic_cast<DisplayObjectContainer*>(child.get());
    if (asContainer && (asContainer == this || (asContainer->numChildren() > 0 && asContainer->contains(this))))
        throw rt::Error("addChild: an object cannot be added to itself or to one of its descendants");

    if (child->parent_ == this) {
        // Reordering within this container: nothing arrives or leaves.
        auto it = std::find(children_.begin(), children_.end(), child);
        children_.erase(it);
        children_.insert(children_.begin() + static_cast<std::ptrdiff_t>(std::min(index, children_.size())), child);
        return;
    }
    if (child->parent_) child->parent_->removeChild(child);
    // A "removedFromStage" listener may have put it somewhere else already; it comes here all
    // the same, quietly leaving wherever that was.
    if (DisplayObjectContainer* p = child->parent_) {
        std::erase(p->children_, child);
        child->parent_ = nullptr;
    }
    // Listeners may also have changed this list.
    index = std::min(index, children_.size());
    children_.insert(children_.begin() + static_cast<std::ptrdiff_t>(index), child);
    child->parent_ = this;
    setStageOf(*child, stage());

    if (stage()) {
        std::vector<rt::Ref<DisplayObject>> arrived;
        collect(*child, arrived);
        announce(arrived, Event::ADDED_TO_STAGE, true);
    }
}

void DisplayObjectContainer::removeChild(const rt::Ref<DisplayObject>& childRef) {
    if (!childRef) throw rt::Error("removeChild: the child is null");
    rt::Ref<DisplayObject> child = childRef;
    if (child->parent_ != this) throw rt::Error("removeChild: the object is not a child of this container");
    if (stage()) {
        std::vector<rt::Ref<DisplayObject>> leaving;
        collect(*child, leaving);
        announce(leaving, Event::REMOVED_FROM_STAGE, true);
    }
    // Unless a listener already took it elsewhere.
    if (child->parent_ == this) {
        std::erase(children_, child);
        child->parent_ = nullptr;
        setStageOf(*child, nullptr);
    }
}

rt::Ref<DisplayObject> DisplayObjectContainer::removeChildAt(int32_t index) {
    rt::Ref<DisplayObject> child = getChildAt(index);
    if (!child)
        throw rt::Error("removeChildAt: index " + std::to_string(index) + " is outside 0.." +
                        std::to_string(numChildren() - 1));
    removeChild(child);
    return child;
}

rt::Ref<DisplayObject> DisplayObjectContainer::getChildAt(int32_t index) const {
    if (index < 0 || index >= numChildren()) return nullptr;
    return children_[static_cast<size_t>(index)];
}

int32_t DisplayObjectContainer::getChildIndex(const DisplayObject* child) const {
    for (size_t i = 0; i < children_.size(); ++i)
        if (children_[i].get() == child) return static_cast<int32_t>(i);
    return -1;
}

bool DisplayObjectContainer::contains(const DisplayObject* object) const {
    for (const DisplayObject* o = object; o; o = o->parent())
        if (o == this) return true;
    return false;
}

// [SECTION] Stage -------------------------------------------------------------------
Stage::Stage(int32_t width, int32_t height, uint32_t color, double frameRate)
    : stageWidth(std::max(width, 0)), stageHeight(std::max(height, 0)), color(color & 0xFFFFFFu),
      frameRate(frameRate), enterFrame_(rt::make<Event>(Event::ENTER_FRAME)) {}

double Stage::validFrameRate(double rate, double otherwise) noexcept {
    if (std::isnan(rate)) return otherwise;
    return std::clamp(rate, kMinFrameRate, kMaxFrameRate);
}

void Stage::setScaleMode(std::string_view mode) {
    for (const char* known : {StageScaleMode::NO_SCALE, StageScaleMode::SHOW_ALL, StageScaleMode::EXACT_FIT,
                              StageScaleMode::NO_BORDER})
        if (mode == known) {
            scaleMode_ = mode;
            return;
        }
    throw rt::Error("Stage.scaleMode: unknown mode \"" + std::string(mode) + "\"");
}

void Stage::setAlign(std::string_view align) {
    bool t = false, b = false, l = false, r = false;
    for (char c : align) {
        t |= c == 'T';
        b |= c == 'B';
        l |= c == 'L';
        r |= c == 'R';
    }
    align_.clear();
    if (t != b) align_ += t ? 'T' : 'B';
    if (l != r) align_ += l ? 'L' : 'R';
}

void Stage::windowResized(int32_t width, int32_t height) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == stageWidth && height == stageHeight) return;
    stageWidth = width;
    stageHeight = height;
    if (hasEventListener(Event::RESIZE)) dispatchEvent(rt::make<Event>(Event::RESIZE));
}

void Stage::dispatchEnterFrame() {
    if (!enterFrame_) enterFrame_ = rt::make<Event>(Event::ENTER_FRAME);
    dispatchEvent(enterFrame_);
    // The event is the stage's own; keeping the stage in it would make a cycle.
    enterFrame_->target = nullptr;
}

// [SECTION] Registration ------------------------------------------------------------
namespace {

rt::Ref<DisplayObject> childArg(const rt::Value& v, const char* op) {
    if (v.isNull()) throw rt::Error(std::string(op) + ": the child is null");
    auto c = rt::cast<DisplayObject>(v);
    if (!c) throw rt::Error(std::string(op) + ": " + rt::toText(v) + " is not a display object");
    return c;
}

void registerEvents() {
    rt::ClassBuilder<Event>("nme.events.Event", "Event", nullptr)
        .staticVar("ADDED_TO_STAGE", [] { return Event::ADDED_TO_STAGE; })
        .staticVar("REMOVED_FROM_STAGE", [] { return Event::REMOVED_FROM_STAGE; })
        .staticVar("ENTER_FRAME", [] { return Event::ENTER_FRAME; })
        .staticVar("RESIZE", [] { return Event::RESIZE; })
        .field("type", [](Event& e) { return e.type; })
        .field("bubbles", [](Event& e) { return e.bubbles; })
        .field("cancelable", [](Event& e) { return e.cancelable; })
        .field("eventPhase", [](Event& e) { return e.eventPhase; })
        .field("target", [](Event& e) { return rt::Value(e.target); })
        .field("currentTarget", [](Event& e) { return rt::Value(e.currentTarget); })
        .method("stopPropagation", [](Event& e, rt::Args) { e.stopPropagation(); })
        .method("stopImmediatePropagation", [](Event& e, rt::Args) { e.stopImmediatePropagation(); })
        .create([](const rt::Args& a) { return rt::make<Event>(rt::toTextOrEmpty(a[0]), rt::toBool(a[1]), rt::toBool(a[2])); })
        .createEmpty([] { return rt::make<Event>(rt::blank); })
        .done();

    rt::ClassBuilder<EventDispatcher>("nme.events.EventDispatcher", "EventDispatcher", nullptr)
        .method("addEventListener",
                [](EventDispatcher& d, const rt::Args& a) {
                    d.addEventListener(rt::toTextOrEmpty(a[0]), a[1], rt::toBool(a[2]), rt::toInt(a[3]), rt::toBool(a[4]));
                })
        .method("removeEventListener",
                [](EventDispatcher& d, const rt::Args& a) { d.removeEventListener(rt::toTextOrEmpty(a[0]), a[1], rt::toBool(a[2])); })
        .method("hasEventListener", [](EventDispatcher& d, const rt::Args& a) { return d.hasEventListener(rt::toTextOrEmpty(a[0])); })
        .method("dispatchEvent",
                [](EventDispatcher& d, const rt::Args& a) {
                    auto e = rt::cast<Event>(a[0]);
                    if (!e) throw rt::Error("dispatchEvent: " + rt::toText(a[0]) + " is not an Event");
                    return d.dispatchEvent(e);
                })
        .defaultCreation()
        .done();
}

void registerDisplayList() {
    using DO = DisplayObject;
    rt::ClassBuilder<DO>("nme.display.DisplayObject", "DisplayObject", &EventDispatcher::staticClass())
        .field("x", [](DO& o) { return o.x; }, [](DO& o, const rt::Value& v) { o.x = rt::toFloat(v); })
        .field("y", [](DO& o) { return o.y; }, [](DO& o, const rt::Value& v) { o.y = rt::toFloat(v); })
        .field("scaleX", [](DO& o) { return o.scaleX; }, [](DO& o, const rt::Value& v) { o.scaleX = rt::toFloat(v); })
        .field("scaleY", [](DO& o) { return o.scaleY; }, [](DO& o, const rt::Value& v) { o.scaleY = rt::toFloat(v); })
        .field("rotation", [](DO& o) { return o.rotation; },
               [](DO& o, const rt::Value& v) { o.rotation = rt::toFloat(v); })
        .field("alpha", [](DO& o) { return o.alpha; }, [](DO& o, const rt::Value& v) { o.alpha = rt::toFloat(v); })
        .field("visible", [](DO& o) { return o.visible; }, [](DO& o, const rt::Value& v) { o.visible = rt::toBool(v); })
        .field("name", [](DO& o) { return o.name; }, [](DO& o, const rt::Value& v) { o.name = rt::toTextOrEmpty(v); })
        .field("parent", [](DO& o) { return obj(o.parent()); })
        .field("stage", [](DO& o) { return obj(o.stage()); })
        .field("graphics", [](DO& o) { return rt::Value(o.graphics()); })
        .defaultCreation()
        .done();

    rt::ClassBuilder<InteractiveObject>("nme.display.InteractiveObject", "InteractiveObject", &DO::staticClass())
        .field("mouseEnabled", [](InteractiveObject& o) { return o.mouseEnabled; },
               [](InteractiveObject& o, const rt::Value& v) { o.mouseEnabled = rt::toBool(v); })
        .defaultCreation()
        .done();

    using C = DisplayObjectContainer;
    rt::ClassBuilder<C>("nme.display.DisplayObjectContainer", "DisplayObjectContainer",
                        &InteractiveObject::staticClass())
        .field("numChildren", [](C& c) { return c.numChildren(); })
        .field("mouseChildren", [](C& c) { return c.mouseChildren; },
               [](C& c, const rt::Value& v) { c.mouseChildren = rt::toBool(v); })
        .method("addChild",
                [](C& c, const rt::Args& a) {
                    auto child = childArg(a[0], "addChild");
                    c.addChild(child);
                    return rt::Value(child);
                })
        .method("addChildAt",
                [](C& c, const rt::Args& a) {
                    auto child = childArg(a[0], "addChildAt");
                    c.addChildAt(child, rt::toInt(a[1]));
                    return rt::Value(child);
                })
        .method("removeChild",
                [](C& c, const rt::Args& a) {
                    auto child = childArg(a[0], "removeChild");
                    c.removeChild(child);
                    return rt::Value(child);
                })
        .method("removeChildAt", [](C& c, const rt::Args& a) { return rt::Value(c.removeChildAt(rt::toInt(a[0]))); })
        .method("getChildAt", [](C& c, const rt::Args& a) { return rt::Value(c.getChildAt(rt::toInt(a[0]))); })
        .method("getChildIndex",
                [](C& c, const rt::Args& a) { return c.getChildIndex(rt::cast<DisplayObject>(a[0]).get()); })
        .method("contains", [](C& c, const rt::Args& a) { return c.contains(rt::cast<DisplayObject>(a[0]).get()); })
        .defaultCreation()
        .done();

    rt::ClassBuilder<Sprite>("nme.display.Sprite", "Sprite", &C::staticClass()).defaultCreation().done();
    rt::ClassBuilder<MovieClip>("nme.display.MovieClip", "MovieClip", &Sprite::staticClass())
        .field("currentFrame", [](MovieClip&) { return int32_t(1); })
        .field("totalFrames", [](MovieClip&) { return int32_t(1); })
        .defaultCreation()
        .done();
    rt::ClassBuilder<Shape>("nme.display.Shape", "Shape", &DO::staticClass()).defaultCreation().done();
}

void registerStage() {
    rt::ClassBuilder<Stage>("nme.display.Stage", "Stage", &DisplayObjectContainer::staticClass())
        .field("scaleMode", [](Stage& s) { return s.scaleMode(); },
               [](Stage& s, const rt::Value& v) { s.setScaleMode(rt::toTextOrEmpty(v)); })
        .field("align", [](Stage& s) { return s.align(); }, [](Stage& s, const rt::Value& v) { s.setAlign(rt::toTextOrEmpty(v)); })
        .field("stageWidth", [](Stage& s) { return s.stageWidth; })
        .field("stageHeight", [](Stage& s) { return s.stageHeight; })
        .field("color", [](Stage& s) { return static_cast<int32_t>(s.color); },
               [](Stage& s, const rt::Value& v) { s.color = static_cast<uint32_t>(rt::toInt(v)) & 0xFFFFFFu; })
        .field("frameRate", [](Stage& s) { return s.frameRate; },
               [](Stage& s, const rt::Value& v) {
                   // The loop divides by it: keep it to a range a clock can pace.
                   double f = rt::toFloat(v);
                   s.frameRate = Stage::validFrameRate(f, s.frameRate);
               })
        // A stage comes with its window only; by reflection there is just the blank one.
        .createEmpty([] { return rt::make<Stage>(rt::blank); })
        .done();

    rt::ClassBuilder<StageScaleMode>("nme.display.StageScaleMode", "StageScaleMode", nullptr)
        .staticVar("NO_SCALE", [] { return StageScaleMode::NO_SCALE; })
        .staticVar("SHOW_ALL", [] { return StageScaleMode::SHOW_ALL; })
        .staticVar("EXACT_FIT", [] { return StageScaleMode::EXACT_FIT; })
        .staticVar("NO_BORDER", [] { return StageScaleMode::NO_BORDER; })
        .createEmpty([] { return rt::make<StageScaleMode>(rt::blank); })
        .done();
    rt::ClassBuilder<StageAlign>("nme.display.StageAlign", "StageAlign", nullptr)
        .staticVar("TOP", [] { return StageAlign::TOP; })
        .staticVar("BOTTOM", [] { return StageAlign::BOTTOM; })
        .staticVar("LEFT", [] { return StageAlign::LEFT; })
        .staticVar("RIGHT", [] { return StageAlign::RIGHT; })
        .staticVar("TOP_LEFT", [] { return StageAlign::TOP_LEFT; })
        .staticVar("TOP_RIGHT", [] { return StageAlign::TOP_RIGHT; })
        .staticVar("BOTTOM_LEFT", [] { return StageAlign::BOTTOM_LEFT; })
        .staticVar("BOTTOM_RIGHT", [] { return StageAlign::BOTTOM_RIGHT; })
        .createEmpty([] { return rt::make<StageAlign>(rt::blank); })
        .done();
}

}  // namespace

void registerDisplayClasses() {
    registerEvents();
    registerDisplayList();
    registerStage();
}

}  // namespace nme
