// tile_scene.cpp: the scene's construction, its set-up, the frame step and the scene's
// reflective face with the list conversions of its fields.
#include "scene/tile_scene.hpp"

#include "nme/bitmap.hpp"
#include "nme/geom.hpp"
#include "nme/graphics.hpp"
#include "nme/lib.hpp"

namespace scene {

TestTilesheet::TestTilesheet() {
    _output = rt::make<nme::TextField>();
    _output->setAutoSize(nme::TextFieldAutoSize::LEFT);
    addChild(_output);
    _output->appendText("test tilesheet:");
    // This scene has no parent yet, so its own stage is null: the root clip's is the one.
    rt::Ref<nme::Stage> stage(nme::Lib::current()->stage());
    ZelTilesheetWrapper::init(stage, getField("init"));
}

void TestTilesheet::init(const rt::Value&) {
    auto shape = rt::make<nme::Shape>();
    rt::Ref<nme::Graphics> g = shape->graphics();
    auto bitmap = rt::make<nme::BitmapData>(32, 32, true, 0u);
    // The fill is begun before the line style is set, and the radius is drawn after the fill
    // has ended, in the line style that is still in force.
    g->beginFill(0xFFFFFF);
    g->lineStyle(1, 0x000000);
    g->drawCircle(16, 16, 14);
    g->endFill();
    g->moveTo(16, 16);
    g->lineTo(30, 16);
    bitmap->draw(shape);

    rt::Ref<nme::Rectangle> rect = bitmap->rect()->clone();
    auto centre = rt::make<nme::Point>(rect->width * 0.5, rect->height * 0.5);
    tilesheet = rt::make<ZelTilesheetWrapper>(bitmap);
    tilesheet->addTileRect(rect, centre);

    _particles = rt::make<ParticleList>();
    for (int32_t i = 0; i < particleCount; ++i) _particles->items.push_back(rt::make<Particle>());
    _data = rt::make<rt::FloatArray>();

    // The frame step listens on the stage, not on the scene: the scene is not on the display
    // list yet, and the stage's "enterFrame" is the one the frame loop sends.
    nme::Stage* stage = nme::Lib::current()->stage();
    if (!stage) throw rt::Error("TestTilesheet.init: the root clip is not on a stage");
    stage->addEventListener(nme::Event::ENTER_FRAME, getField("onEnter"));
}

void TestTilesheet::onEnter(const rt::Value&) {
    // Fields written by name may hold null: then there is nothing to step or draw with.
    ParticleList* particles = _particles.get();
    rt::FloatArray* data = _data.get();
    if (!particles || !data || !tilesheet) return;
    if (probe) probe->start = FrameProbe::Clock::now();
    // Raw pointers and references only: no count and no dynamic value per particle. The
    // length is read anew on every pass.
    for (size_t i = 0; i < particles->items.size(); ++i) {
        Particle* p = particles->items[i].get();
        if (!p) continue;
        p->move();
        p->add(*data);
    }
    if (probe) probe->stepped = FrameProbe::Clock::now();
    rt::Ref<nme::Graphics> g = graphics();
    tilesheet->clearGraphics(g);
    tilesheet->drawTiles(g, _data, true, 15);
    if (probe) probe->drawn = FrameProbe::Clock::now();
    // Emptied in place: the list object and the storage the first frame grew stay.
    data->clear();
    if (probe) probe->emptied = FrameProbe::Clock::now();
}

void TestTilesheet::clear(const rt::Value& list) {
    rt::Value length, splice;
    if (list.isObject()) {
        length = list.asObject()->getField("length");
        splice = list.asObject()->getField("splice");
    }
    if (splice.isNull()) rt::throwNullFunction();
    rt::call(splice, {rt::Value(0), length});
}

// [SECTION] Reflective face ---------------------------------------------------------
namespace {
int32_t textLength(const rt::Value& v) { return static_cast<int32_t>(v.asString().size()); }

// A float list stays the same object; another list is copied in float form; a text gives
// as many zeros as it has characters; anything else an empty list; null stays null.
rt::Ref<rt::FloatArray> toDataList(const rt::Value& v) {
    if (v.isNull()) return nullptr;
    if (auto f = rt::toFloatArray(v)) return f;
    auto out = rt::make<rt::FloatArray>();
    if (v.isString()) out->items.assign(static_cast<size_t>(textLength(v)), 0.0);
    return out;
}

// The same for the particle list: Particle elements are kept, any other element is null.
rt::Ref<TestTilesheet::ParticleList> toParticleList(const rt::Value& v) {
    using List = TestTilesheet::ParticleList;
    if (v.isNull()) return nullptr;
    if (auto same = rt::cast<List>(v)) return same;
    auto out = rt::make<List>();
    if (auto a = rt::cast<rt::ArrayBase>(v)) {
        for (int32_t i = 0, n = a->length(); i < n; ++i) out->items.push_back(rt::cast<Particle>(a->at(i)));
    } else if (v.isString()) {
        out->items.resize(static_cast<size_t>(textLength(v)));
    }
    return out;
}
}  // namespace

void TestTilesheet::registerClass() {
    using T = TestTilesheet;
    rt::ClassBuilder<T>("scene.TestTilesheet", "TestTilesheet", &nme::Sprite::staticClass())
        .staticMethod("clear", [](const rt::Args& a) { T::clear(a[0]); })
        .method("onEnter", [](T& t, const rt::Args& a) { t.onEnter(a[0]); })
        .method("init", [](T& t, const rt::Args& a) { t.init(rt::toStringValue(a[0])); })
        .field("_data", [](T& t) { return t._data; }, [](T& t, const rt::Value& v) { t._data = toDataList(v); })
        .field("tilesheet", [](T& t) { return t.tilesheet; },
               [](T& t, const rt::Value& v) { t.tilesheet = rt::cast<ZelTilesheetWrapper>(v); })
        .field("_particles", [](T& t) { return t._particles; },
               [](T& t, const rt::Value& v) { t._particles = toParticleList(v); })
        .field("_output", [](T& t) { return t._output; },
               [](T& t, const rt::Value& v) { t._output = rt::cast<nme::TextField>(v); })
        .defaultCreation()
        .done();
}

}  // namespace scene
