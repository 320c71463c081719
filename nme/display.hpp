// display.hpp: the display list and its events: Event, EventDispatcher, DisplayObject,
// InteractiveObject, DisplayObjectContainer, Sprite, MovieClip, Shape, Stage and the stage's
// scale-mode and alignment names. Drawing (Graphics) and painting the list are graphics.hpp's
// and render.hpp's; the window and the frame loop are lib.hpp's.
//
// Index: [SECTION] Event, [SECTION] EventDispatcher, [SECTION] DisplayObject,
//        [SECTION] Containers, [SECTION] Stage, [SECTION] Registration
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/object.hpp"
#include "runtime/value.hpp"

namespace nme {

class Graphics;
class DisplayObjectContainer;
class Stage;

// [SECTION] Event -------------------------------------------------------------------
// An event travelling to listeners. Events of this framework do not bubble unless made so;
// a bubbling event dispatched on a display object goes through the capture listeners of its
// ancestors (stage first), then its own, then the ordinary listeners of its ancestors.
class Event : public rt::Object {
    RT_CLASS(Event)
public:
    static constexpr const char* ADDED_TO_STAGE = "addedToStage";
    static constexpr const char* REMOVED_FROM_STAGE = "removedFromStage";
    static constexpr const char* ENTER_FRAME = "enterFrame";
    static constexpr const char* RESIZE = "resize";

    // Where a dispatch stands; readable as "eventPhase" (1, 2, 3 as the names are usually given).
    enum Phase : int32_t { NONE = 0, CAPTURING_PHASE = 1, AT_TARGET = 2, BUBBLING_PHASE = 3 };

    Event() = default;
    explicit Event(rt::BlankTag) {}
    explicit Event(std::string type, bool bubbles = false, bool cancelable = false)
        : type(std::move(type)), bubbles(bubbles), cancelable(cancelable) {}

    void stopPropagation() noexcept { stop_ = true; }
    void stopImmediatePropagation() noexcept { stop_ = stopNow_ = true; }
    std::string toString() const override;
    void references(rt::RefVisitor& visit) override {
        rt::Object::references(visit);
        visit(target);
        visit(currentTarget);
    }

    std::string type;
    bool bubbles = false;
    bool cancelable = false;
    int32_t eventPhase = NONE;
    rt::Ref<rt::Object> target, currentTarget;

private:
    friend class EventDispatcher;
    friend class DisplayObject;
    bool stop_ = false, stopNow_ = false;
};

// [SECTION] EventDispatcher ---------------------------------------------------------
// Listeners are function values, held strongly (a weak reference is accepted as a request
// and held strongly all the same: nothing in this framework collects). Higher priority runs
// first; equal priorities run in the order they were added. Adding the same function value
// for the same type and phase twice keeps the first registration only.
class EventDispatcher : public rt::Object {
    RT_CLASS(EventDispatcher)
public:
    EventDispatcher() = default;
    explicit EventDispatcher(rt::BlankTag) {}

    void addEventListener(std::string_view type, const rt::Value& listener, bool useCapture = false,
                          int32_t priority = 0, bool useWeakReference = false);
    void removeEventListener(std::string_view type, const rt::Value& listener, bool useCapture = false);
    bool hasEventListener(std::string_view type) const;
    size_t listenerCount(std::string_view type) const;

    // Delivers the event to this object's listeners (and along the display list for a
    // bubbling event on a display object), with target and currentTarget set. Answers true:
    // no event of this framework can be cancelled.
    virtual bool dispatchEvent(const rt::Ref<Event>& event);

    // The listeners are held: an object listening on itself is a cycle the collector frees.
    void references(rt::RefVisitor& visit) override {
        rt::Object::references(visit);
        for (Listener& l : listeners_) visit(l.fn);
    }

protected:
    // Calls this object's listeners for the event's type in one phase. The listeners due are
    // copied onto a shared stack first, so one added during the call waits for the next
    // dispatch; the stack keeps its storage, so a steady dispatch allocates nothing.
    void deliver(Event& event, bool capturePhase);

private:
    struct Listener {
        std::string type;
        rt::Value fn;
        int32_t priority;
        bool capture;
    };
    std::vector<Listener> listeners_;
};

// [SECTION] DisplayObject -----------------------------------------------------------
// Position, scale, rotation (degrees) and opacity relative to the parent; the parent chain
// is kept as plain pointers (the parent holds its children, never the other way round).
class DisplayObject : public EventDispatcher {
    RT_CLASS(DisplayObject)
public:
    DisplayObject();
    explicit DisplayObject(rt::BlankTag);
    ~DisplayObject() override;

    DisplayObjectContainer* parent() const noexcept { return parent_; }
    // The stage at the root of the parent chain, null when the chain ends elsewhere. Kept
    // up to date as objects arrive and leave, so asking costs nothing however deep the list.
    virtual Stage* stage() const noexcept;
    // Made on first read, the same object afterwards.
    rt::Ref<Graphics> graphics();
    Graphics* graphicsIfAny() const noexcept { return graphics_.get(); }

    bool dispatchEvent(const rt::Ref<Event>& event) override;
    void references(rt::RefVisitor& visit) override;  // its listeners and its graphics

    double x = 0, y = 0, scaleX = 1, scaleY = 1, rotation = 0, alpha = 1;
    bool visible = true;
    std::string name;

protected:
    rt::Ref<Graphics> graphics_;

private:
    friend class DisplayObjectContainer;
    DisplayObjectContainer* parent_ = nullptr;
    Stage* stage_ = nullptr;
};

class InteractiveObject : public DisplayObject {
    RT_CLASS(InteractiveObject)
public:
    InteractiveObject() = default;
    explicit InteractiveObject(rt::BlankTag b) : DisplayObject(b) {}

    // Kept for programs that set it; this framework delivers no pointer events.
    bool mouseEnabled = true;
};

// [SECTION] Containers --------------------------------------------------------------
// Children are painted in order, the last on top. Moving onto the stage delivers
// "addedToStage" synchronously, inside the call that did it, to the object that arrived and
// then to each of its descendants (depth first, in child order); it never travels to the
// parent. Leaving the stage delivers "removedFromStage" the same way, while the objects can
// still see the stage.
class DisplayObjectContainer : public InteractiveObject {
    RT_CLASS(DisplayObjectContainer)
public:
    DisplayObjectContainer() = default;
    explicit DisplayObjectContainer(rt::BlankTag b) : InteractiveObject(b) {}
    ~DisplayObjectContainer() override;

    // Appends; a child that has a parent leaves it first. Null, this object, one of its
    // ancestors or a stage are refused with an error naming the problem.
    void addChild(const rt::Ref<DisplayObject>& child);
    // Inserts at index (0 = bottom, numChildren() = top); out of range is an error.
    void addChildAt(const rt::Ref<DisplayObject>& child, int32_t index);
    // Not a child of this container: an error.
    void removeChild(const rt::Ref<DisplayObject>& child);
    rt::Ref<DisplayObject> removeChildAt(int32_t index);
    rt::Ref<DisplayObject> getChildAt(int32_t index) const;  // out of range: null
    int32_t getChildIndex(const DisplayObject* child) const;   // not a child: -1
    // True for the object itself and every descendant.
    bool contains(const DisplayObject* object) const;

    int32_t numChildren() const noexcept { return static_cast<int32_t>(children_.size()); }
    void references(rt::RefVisitor& visit) override;
    const std::vector<rt::Ref<DisplayObject>>& children() const noexcept { return children_; }

    bool mouseChildren = true;

private:
    void insert(const rt::Ref<DisplayObject>& child, size_t index);
    // Points the whole subtree at s (a walk only when it does not already agree).
    static void setStageOf(DisplayObject& root, Stage* s);
    std::vector<rt::Ref<DisplayObject>> children_;
};

class Sprite : public DisplayObjectContainer {
    RT_CLASS(Sprite)
public:
    Sprite() = default;
    explicit Sprite(rt::BlankTag b) : DisplayObjectContainer(b) {}
};

// A clip of one frame: this framework has no timeline, so it never advances.
class MovieClip : public Sprite {
    RT_CLASS(MovieClip)
public:
    MovieClip() = default;
    explicit MovieClip(rt::BlankTag b) : Sprite(b) {}
};

// A display object with vector drawing and no children.
class Shape : public DisplayObject {
    RT_CLASS(Shape)
public:
    Shape() = default;
    explicit Shape(rt::BlankTag b) : DisplayObject(b) {}
};

// [SECTION] Stage -------------------------------------------------------------------
// Name holders, registered so that their constants read by name too.
class StageScaleMode final : public rt::Object {
    RT_CLASS(StageScaleMode)
public:
    StageScaleMode() = default;
    explicit StageScaleMode(rt::BlankTag) {}
    static constexpr const char* NO_SCALE = "noScale";
    static constexpr const char* SHOW_ALL = "showAll";
    static constexpr const char* EXACT_FIT = "exactFit";
    static constexpr const char* NO_BORDER = "noBorder";
};

class StageAlign final : public rt::Object {
    RT_CLASS(StageAlign)
public:
    StageAlign() = default;
    explicit StageAlign(rt::BlankTag) {}
    static constexpr const char* TOP = "T";
    static constexpr const char* BOTTOM = "B";
    static constexpr const char* LEFT = "L";
    static constexpr const char* RIGHT = "R";
    static constexpr const char* TOP_LEFT = "TL";
    static constexpr const char* TOP_RIGHT = "TR";
    static constexpr const char* BOTTOM_LEFT = "BL";
    static constexpr const char* BOTTOM_RIGHT = "BR";
};

// The root of the display list, one per window. Its size follows the window's drawable size;
// one stage pixel is one window pixel from the top-left. The scale mode and alignment are
// kept and answered as set, but the other modes are painted the same way as "noScale".
class Stage : public DisplayObjectContainer {
    RT_CLASS(Stage)
public:
    Stage() : Stage(0, 0, 0xFFFFFF, 60) {}
    explicit Stage(rt::BlankTag b) : DisplayObjectContainer(b) {}
    Stage(int32_t width, int32_t height, uint32_t color, double frameRate);

    Stage* stage() const noexcept override { return const_cast<Stage*>(this); }

    // Setting either dispatches nothing. An unknown scale mode is refused with an error
    // naming it; the alignment is kept as its vertical letter (T, B) then its horizontal one
    // (L, R), other characters dropped, so "LT" reads back "TL" and "" is centred.
    const std::string& scaleMode() const noexcept { return scaleMode_; }
    void setScaleMode(std::string_view mode);
    const std::string& align() const noexcept { return align_; }
    void setAlign(std::string_view align);

    // The window's drawable size changed: the stage takes it (negative as 0) and tells its
    // own "resize" listeners when its size actually changed.
    void windowResized(int32_t width, int32_t height);

    // One "enterFrame" to this stage's own listeners. The event object is the stage's own,
    // reused every frame, so a frame allocates nothing once the listener stack has grown.
    void dispatchEnterFrame();

    // Rates out of range would stall the frame clock or spin it: they are clamped, and a NaN
    // leaves `otherwise`. The one rule for every rate, however it arrives.
    static constexpr double kMinFrameRate = 0.01, kMaxFrameRate = 1000;
    static double validFrameRate(double rate, double otherwise) noexcept;

    void references(rt::RefVisitor& visit) override {
        DisplayObjectContainer::references(visit);
        visit(enterFrame_);
    }

    int32_t stageWidth = 0, stageHeight = 0;
    uint32_t color = 0xFFFFFF;  // background, 0xRRGGBB
    double frameRate = 60;

private:
    std::string scaleMode_ = StageScaleMode::NO_SCALE;
    std::string align_;
    rt::Ref<Event> enterFrame_;
};

// [SECTION] Registration ------------------------------------------------------------
// Registers Event, EventDispatcher, the display classes and Stage (module.cpp calls it).
void registerDisplayClasses();

}  // namespace nme
