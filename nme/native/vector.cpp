// vector.cpp: Cairo rasterisation of the framework's recorded vector commands into caller
// memory, with a fill-then-outline order: shapes drawn inside a fill are filled at its end
// and their outlines stroked over the fill. Recording the commands is the framework's.
//
// Index of this file
// [SECTION] Recorded paths
// [SECTION] Replay into Cairo
// [SECTION] Command walk
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "nme/native/native_p.hpp"

namespace nme::native::detail {

namespace {

// [SECTION] Recorded paths ------------------------------------------------------

struct Op {
    enum Kind { Move, Line, Circle, Rect } kind;
    double v[4];
};

struct LineStyle {
    bool on = false;  // no outline until a line style is set
    double width = 1, r = 0, g = 0, b = 0, a = 1;
    bool hinting = false;
    int caps = 0, joints = 0;
    double miter = 3;
};

struct Stroke {
    LineStyle style;
    size_t begin, end;  // a run of ops in Walk::strokeOps
};

// Cairo's fixed-point coordinates overflow past about 8 million; anything that far out
// is off every bitmap anyway, so clamping changes nothing that shows.
double clampCoord(double v) { return std::clamp(v, -4.0e6, 4.0e6); }

void rgbOf(double rgbArg, double& r, double& g, double& b) {
    // Only the low 24 bits count, as for any colour word; values no integer can hold
    // are black rather than undefined behaviour.
    const double c = std::isfinite(rgbArg) && std::fabs(rgbArg) < 9.0e18 ? rgbArg : 0.0;
    const uint32_t rgb = uint32_t(int64_t(c) & 0xFFFFFF);
    r = ((rgb >> 16) & 0xff) / 255.0;
    g = ((rgb >> 8) & 0xff) / 255.0;
    b = (rgb & 0xff) / 255.0;
}

double alphaOf(double a) { return std::isfinite(a) ? std::clamp(a, 0.0, 1.0) : 1.0; }

// [SECTION] Replay into Cairo ---------------------------------------------------

void replay(cairo_t* cr, const Op* ops, size_t n, bool hinting) {
    auto px = [hinting](double v) { return hinting ? std::round(v) : v; };
    for (size_t i = 0; i < n; ++i) {
        const Op& o = ops[i];
        switch (o.kind) {
        case Op::Move: cairo_move_to(cr, px(o.v[0]), px(o.v[1])); break;
        case Op::Line: cairo_line_to(cr, px(o.v[0]), px(o.v[1])); break;
        case Op::Circle:
            cairo_new_sub_path(cr);
            cairo_arc(cr, px(o.v[0]), px(o.v[1]), o.v[2], 0.0, 2.0 * M_PI);
            cairo_close_path(cr);
            break;
        case Op::Rect: cairo_rectangle(cr, px(o.v[0]), px(o.v[1]), o.v[2], o.v[3]); break;
        }
    }
}

void strokeRun(cairo_t* cr, const Stroke& s, const std::vector<Op>& ops) {
    if (s.end <= s.begin) return;
    const LineStyle& st = s.style;
    // Thickness 0 is the thinnest visible line, one pixel.
    const double w = st.width > 0 ? st.width : 1.0;
    cairo_save(cr);
    // Coordinates name pixel corners. A line of odd whole width centred on a corner
    // would smear over two rows at half strength; centring it on the pixel centres
    // instead gives one solid row, so a 1-px outline is a crisp 1-px outline.
    if (std::lround(w) % 2 == 1) cairo_translate(cr, 0.5, 0.5);
    cairo_new_path(cr);
    replay(cr, ops.data() + s.begin, s.end - s.begin, st.hinting);
    cairo_set_line_width(cr, w);
    cairo_set_line_cap(cr, st.caps == NME_CAPS_NONE     ? CAIRO_LINE_CAP_BUTT
                           : st.caps == NME_CAPS_SQUARE ? CAIRO_LINE_CAP_SQUARE
                                                        : CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, st.joints == NME_JOINTS_MITER   ? CAIRO_LINE_JOIN_MITER
                            : st.joints == NME_JOINTS_BEVEL ? CAIRO_LINE_JOIN_BEVEL
                                                            : CAIRO_LINE_JOIN_ROUND);
    cairo_set_miter_limit(cr, st.miter);
    cairo_set_source_rgba(cr, st.r, st.g, st.b, st.a);
    cairo_stroke(cr);
    cairo_restore(cr);
}

// [SECTION] Command walk --------------------------------------------------------

struct Walk {
    cairo_t* cr = nullptr;
    double penX = 0, penY = 0;
    LineStyle line;
    bool fillOpen = false;
    double fr = 0, fg = 0, fb = 0, fa = 1;
    std::vector<Op> fillOps;
    bool fillNeedsMove = true;
    std::vector<Op> strokeOps;
    std::vector<Stroke> strokes;  // closed runs waiting for the fill to end
    size_t runBegin = 0;          // the open run is strokeOps[runBegin, end)
    bool runNeedsMove = true;

    void closeRun() {
        if (strokeOps.size() > runBegin) strokes.push_back({line, runBegin, strokeOps.size()});
        runBegin = strokeOps.size();
        runNeedsMove = true;
    }
    void flushStrokes() {
        closeRun();
        for (const Stroke& s : strokes) strokeRun(cr, s, strokeOps);
        strokes.clear();
        strokeOps.clear();
        runBegin = 0;
    }
    void endFill() {
        if (!fillOpen) return;
        closeRun();
        if (!fillOps.empty()) {
            cairo_new_path(cr);
            replay(cr, fillOps.data(), fillOps.size(), false);
            cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
            cairo_set_source_rgba(cr, fr, fg, fb, fa);
            cairo_fill(cr);
        }
        fillOps.clear();
        fillOpen = false;
        flushStrokes();  // the outlines go over the fill they belong to
    }
    // A shape goes to the open fill and, when there is a line, to the open stroke run.
    void add(const Op& o) {
        if (fillOpen) {
            if (o.kind == Op::Line && fillNeedsMove) fillOps.push_back({Op::Move, {penX, penY}});
            fillOps.push_back(o);
            fillNeedsMove = (o.kind != Op::Move && o.kind != Op::Line);
        }
        if (line.on) {
            if (o.kind == Op::Line && runNeedsMove) strokeOps.push_back({Op::Move, {penX, penY}});
            strokeOps.push_back(o);
            runNeedsMove = (o.kind != Op::Move && o.kind != Op::Line);
        }
    }
};

}  // namespace

int rasterVector(const NmeVecCmd* cmds, uint32_t count, uint32_t* dst, int32_t width,
                 int32_t height, double ox, double oy, int antialias) {
    if (width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide) {
        setError("rasterVector: invalid size %dx%d", int(width), int(height));
        return -1;
    }
    if (!dst || (count && !cmds)) {
        setError("rasterVector: %s is NULL", dst ? "cmds" : "dst");
        return -1;
    }
    if (!std::isfinite(ox) || !std::isfinite(oy)) {
        setError("rasterVector: the offset is not finite");
        return -1;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const int op = cmds[i].op;
        if (op < NME_VEC_BEGIN_FILL || op > NME_VEC_RECT) {
            setError("rasterVector: unknown command op %d at index %u", op, unsigned(i));
            return -1;
        }
        const int nCoords = op == NME_VEC_MOVE_TO || op == NME_VEC_LINE_TO ? 2
                            : op == NME_VEC_CIRCLE                         ? 3
                            : op == NME_VEC_RECT                           ? 4
                                                                           : 0;
        for (int k = 0; k < nCoords; ++k)
            if (!std::isfinite(cmds[i].args[k])) {
                setError("rasterVector: argument %d of command %u is not finite", k, unsigned(i));
                return -1;
            }
    }
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
    if (stride != width * 4) {
        setError("rasterVector: Cairo wants stride %d for width %d", stride, int(width));
        return -1;
    }
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(dst), CAIRO_FORMAT_ARGB32, width, height, stride);
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);

    Walk w;
    w.cr = cr;
    auto X = [&](double v) { return clampCoord(v + ox); };
    auto Y = [&](double v) { return clampCoord(v + oy); };
    for (uint32_t i = 0; i < count; ++i) {
        const double* a = cmds[i].args;
        switch (cmds[i].op) {
        case NME_VEC_BEGIN_FILL:
            w.endFill();        // a new fill ends the one before, as endFill would
            w.flushStrokes();   // lines drawn before the fill stay under it
            w.fillOpen = true;
            w.fillNeedsMove = true;
            rgbOf(a[0], w.fr, w.fg, w.fb);
            w.fa = alphaOf(a[1]);
            break;
        case NME_VEC_END_FILL: w.endFill(); break;
        case NME_VEC_LINE_STYLE: {
            w.closeRun();
            if (!w.fillOpen) w.flushStrokes();
            LineStyle st;
            st.on = std::isfinite(a[0]) && a[0] >= 0;
            st.width = st.on ? std::min(a[0], 255.0) : 0.0;
            rgbOf(a[1], st.r, st.g, st.b);
            st.a = alphaOf(a[2]);
            st.hinting = std::isfinite(a[3]) && a[3] != 0;
            st.caps = std::isfinite(a[4]) ? int(std::clamp(a[4], -1.0, 3.0)) : 0;
            st.joints = std::isfinite(a[5]) ? int(std::clamp(a[5], -1.0, 3.0)) : 0;
            st.miter = std::isfinite(a[6]) && a[6] >= 1 ? std::min(a[6], 255.0) : 3.0;
            w.line = st;
            break;
        }
        case NME_VEC_MOVE_TO:
            w.add({Op::Move, {X(a[0]), Y(a[1])}});
            w.penX = X(a[0]);
            w.penY = Y(a[1]);
            break;
        case NME_VEC_LINE_TO:
            w.add({Op::Line, {X(a[0]), Y(a[1])}});
            w.penX = X(a[0]);
            w.penY = Y(a[1]);
            break;
        case NME_VEC_CIRCLE:
            if (a[2] > 0) {
                const double r = std::min(a[2], 4.0e6);
                w.add({Op::Circle, {X(a[0]), Y(a[1]), r}});
                w.penX = X(a[0] + r);
                w.penY = Y(a[1]);
            }
            break;
        case NME_VEC_RECT:
            if (a[2] != 0 && a[3] != 0) {
                w.add({Op::Rect, {X(a[0]), Y(a[1]), std::clamp(a[2], -8e6, 8e6),
                                  std::clamp(a[3], -8e6, 8e6)}});
                w.penX = X(a[0]);
                w.penY = Y(a[1]);
            }
            break;
        }
    }
    w.endFill();  // a fill left open is drawn, as if it had been ended
    w.flushStrokes();

    const cairo_status_t st = cairo_status(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    if (st != CAIRO_STATUS_SUCCESS) {
        setError("rasterVector: Cairo: %s", cairo_status_to_string(st));
        return -1;
    }
    return 0;
}

}  // namespace nme::native::detail
