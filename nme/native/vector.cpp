// vector.cpp: Cairo rasterisation of the framework's recorded vector commands into caller
// memory, with a fill-then-outline order: shapes drawn inside a fill are filled at its end
// and their outlines stroked over the fill. Recording the commands is the framework's.
//
// Index of this file
// [SECTION] Recorded paths
// [SECTION] Clipping
// [SECTION] Replay into Cairo
// [SECTION] Command walk
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <numbers>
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

// [SECTION] Clipping ------------------------------------------------------------

// Cairo keeps coordinates in 24.8 fixed point, about +-8.4 million: a point beyond that
// wraps, and a shape wholly off the bitmap could then cover all of it. Shapes wholly within
// kSafe reach Cairo as they are; any other is clipped here, in double precision, to a box
// around the bitmap. The box's margin is wider than any stroke or miter can reach (width
// 255, miter limit 255), so the edges and caps that clipping makes never show.
constexpr double kSafe = 4.0e6;
constexpr double kMargin = 65536.0;

struct Pt {
    double x, y;
};
struct Box {
    double x0, y0, x1, y1;
    bool contains(Pt p) const { return p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1; }
};

bool safe(Pt p) { return std::fabs(p.x) <= kSafe && std::fabs(p.y) <= kSafe; }

// Sutherland-Hodgman against one side of the box at a time. A concave polygon may come
// out with edges running along the box's side: they are off the bitmap, and even-odd
// filling is unchanged inside the box, whatever the shapes overlapping there.
void clipPolygon(std::vector<Pt>& poly, std::vector<Pt>& tmp, const Box& b) {
    auto side = [&](auto inside, auto cross) {
        tmp.clear();
        const size_t n = poly.size();
        for (size_t i = 0; i < n; ++i) {
            const Pt cur = poly[i], prev = poly[(i + n - 1) % n];
            const bool ci = inside(cur), pi = inside(prev);
            if (ci != pi) tmp.push_back(cross(prev, cur));
            if (ci) tmp.push_back(cur);
        }
        poly.swap(tmp);
    };
    // Each crossing lands exactly on its side, so no later side can move it back out.
    auto atX = [](Pt a, Pt c, double x) { return Pt{x, a.y + (c.y - a.y) * ((x - a.x) / (c.x - a.x))}; };
    auto atY = [](Pt a, Pt c, double y) { return Pt{a.x + (c.x - a.x) * ((y - a.y) / (c.y - a.y)), y}; };
    side([&](Pt p) { return p.x >= b.x0; }, [&](Pt a, Pt c) { return atX(a, c, b.x0); });
    side([&](Pt p) { return p.x <= b.x1; }, [&](Pt a, Pt c) { return atX(a, c, b.x1); });
    side([&](Pt p) { return p.y >= b.y0; }, [&](Pt a, Pt c) { return atY(a, c, b.y0); });
    side([&](Pt p) { return p.y <= b.y1; }, [&](Pt a, Pt c) { return atY(a, c, b.y1); });
}

// Liang-Barsky: the part of segment a-c inside the box, if any.
bool clipSegment(Pt& a, Pt& c, const Box& b) {
    double t0 = 0, t1 = 1;
    const double dx = c.x - a.x, dy = c.y - a.y;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x - b.x0, b.x1 - a.x, a.y - b.y0, b.y1 - a.y};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0) return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1) return false;
    }
    const Pt from = a, d{dx, dy};
    auto at = [&](double t) {
        Pt r{from.x + d.x * t, from.y + d.y * t};
        // Rounding must not put a clipped end back outside the box.
        return Pt{std::clamp(r.x, b.x0, b.x1), std::clamp(r.y, b.y0, b.y1)};
    };
    a = t0 > 0 ? at(t0) : from;
    c = t1 < 1 ? at(t1) : c;
    return true;
}

// A circle too large for Cairo, as the part of it that can matter inside the box: the arc
// that runs through the box, from a centre outside it. Appends the arc's points to `out`
// and, for a fill, two points toward the centre that close it into a region holding
// every point of the box inside the circle. False when nothing of it is inside the box;
// `covers` is set when the whole box is inside the circle.
bool bigCircle(Pt c, double r, const Box& b, bool fill, std::vector<Pt>& out, bool& covers) {
    covers = false;
    const double nx = std::clamp(c.x, b.x0, b.x1) - c.x, ny = std::clamp(c.y, b.y0, b.y1) - c.y;
    if (std::hypot(nx, ny) > r) return false;  // the circle misses the box
    const double fx = std::max(std::fabs(b.x0 - c.x), std::fabs(b.x1 - c.x));
    const double fy = std::max(std::fabs(b.y0 - c.y), std::fabs(b.y1 - c.y));
    if (std::hypot(fx, fy) <= r) {
        covers = true;
        return fill;
    }
    // The centre is outside the box here (a circle through a box this small from inside it
    // would have been small enough for Cairo), so the box lies within the angle its
    // corners span as seen from the centre, less than half a turn.
    const double mid = std::atan2((b.y0 + b.y1) / 2 - c.y, (b.x0 + b.x1) / 2 - c.x);
    double lo = 0, hi = 0;
    for (Pt k : {Pt{b.x0, b.y0}, Pt{b.x1, b.y0}, Pt{b.x0, b.y1}, Pt{b.x1, b.y1}}) {
        double a = std::atan2(k.y - c.y, k.x - c.x) - mid;
        a = std::remainder(a, 2.0 * std::numbers::pi);
        lo = std::min(lo, a);
        hi = std::max(hi, a);
    }
    // Chords within 1/20 px of the arc.
    const double step = 2.0 * std::sqrt(2.0 * 0.05 / r);
    const int n = int(std::clamp(std::ceil((hi - lo) / step), 8.0, 8192.0));
    const size_t first = out.size();
    for (int i = 0; i <= n; ++i) {
        const double a = mid + lo + (hi - lo) * i / n;
        out.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
    }
    if (fill) {
        // Every point of the box inside the circle is within the box's diagonal of the
        // circle's edge; stepping that far toward the centre closes the region.
        const double k = std::min(r, 2.0 * std::hypot(b.x1 - b.x0, b.y1 - b.y0));
        for (size_t idx : {out.size() - 1, first}) {
            const Pt p = out[idx];
            const double len = std::hypot(c.x - p.x, c.y - p.y);
            out.push_back({p.x + (c.x - p.x) / len * k, p.y + (c.y - p.y) / len * k});
        }
    }
    return true;
}

// [SECTION] Replay into Cairo ---------------------------------------------------

struct Replay {
    cairo_t* cr;
    Box box;
    bool fill;  // a fill path (closed regions) or a stroke path (open lines)
    std::vector<Pt> pts, tmp;

    void polygon(std::vector<Pt>& poly) {
        clipPolygon(poly, tmp, box);
        if (poly.size() < 3) return;
        cairo_move_to(cr, poly[0].x, poly[0].y);
        for (size_t i = 1; i < poly.size(); ++i) cairo_line_to(cr, poly[i].x, poly[i].y);
        cairo_close_path(cr);
    }
    void polyline(const std::vector<Pt>& line, bool closed) {
        const size_t n = line.size();
        bool open = false;  // a piece is being drawn and ends where the next may go on
        Pt end{};
        for (size_t i = 0; i + 1 < n + (closed ? 1 : 0); ++i) {
            Pt a = line[i], c = line[(i + 1) % n];
            if (!clipSegment(a, c, box)) {
                open = false;
                continue;
            }
            if (!open || a.x != end.x || a.y != end.y) cairo_move_to(cr, a.x, a.y);
            cairo_line_to(cr, c.x, c.y);
            open = true;
            end = c;
        }
    }
    // A run of points from a move: emitted as it is when Cairo can take it, clipped if not.
    void path(std::vector<Pt>& p) {
        if (p.empty()) return;
        if (std::all_of(p.begin(), p.end(), safe)) {
            cairo_move_to(cr, p[0].x, p[0].y);
            for (size_t i = 1; i < p.size(); ++i) cairo_line_to(cr, p[i].x, p[i].y);
            return;
        }
        if (fill)
            polygon(p);
        else
            polyline(p, false);
    }
    void circle(Pt c, double r) {
        if (std::fabs(c.x) + r <= kSafe && std::fabs(c.y) + r <= kSafe) {
            cairo_new_sub_path(cr);
            cairo_arc(cr, c.x, c.y, r, 0.0, 2.0 * std::numbers::pi);
            cairo_close_path(cr);
            return;
        }
        pts.clear();
        bool covers = false;
        if (!bigCircle(c, r, box, fill, pts, covers)) return;
        if (covers) {
            pts = {{box.x0, box.y0}, {box.x1, box.y0}, {box.x1, box.y1}, {box.x0, box.y1}};
            polygon(pts);
        } else if (fill) {
            polygon(pts);
        } else {
            polyline(pts, false);
        }
    }
    void rect(Pt o, double w, double h) {
        const Pt far{o.x + w, o.y + h};
        if (safe(o) && safe(far)) {
            cairo_rectangle(cr, o.x, o.y, w, h);
            return;
        }
        pts = {o, {far.x, o.y}, far, {o.x, far.y}};
        if (fill)
            polygon(pts);
        else
            polyline(pts, true);
    }
};

void replay(cairo_t* cr, const Op* ops, size_t n, bool hinting, bool fill, const Box& box) {
    auto px = [hinting](double v) { return hinting ? std::round(v) : v; };
    Replay r{cr, box, fill, {}, {}};
    std::vector<Pt> run;
    for (size_t i = 0; i < n; ++i) {
        const Op& o = ops[i];
        if (o.kind != Op::Line) {
            r.path(run);
            run.clear();
        }
        switch (o.kind) {
        case Op::Move:
        case Op::Line: run.push_back({px(o.v[0]), px(o.v[1])}); break;
        case Op::Circle: r.circle({px(o.v[0]), px(o.v[1])}, o.v[2]); break;
        case Op::Rect: r.rect({px(o.v[0]), px(o.v[1])}, o.v[2], o.v[3]); break;
        }
    }
    r.path(run);
}

void strokeRun(cairo_t* cr, const Stroke& s, const std::vector<Op>& ops, const Box& box) {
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
    replay(cr, ops.data() + s.begin, s.end - s.begin, st.hinting, false, box);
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
    Box box{};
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
        for (const Stroke& s : strokes) strokeRun(cr, s, strokeOps, box);
        strokes.clear();
        strokeOps.clear();
        runBegin = 0;
    }
    void endFill() {
        if (!fillOpen) return;
        closeRun();
        if (!fillOps.empty()) {
            cairo_new_path(cr);
            replay(cr, fillOps.data(), fillOps.size(), false, true, box);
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
    w.box = Box{-kMargin, -kMargin, width + kMargin, height + kMargin};
    // Only a sum past the largest double is bounded here; everything else is clipping's.
    auto X = [&](double v) { return std::clamp(v + ox, -1e300, 1e300); };
    auto Y = [&](double v) { return std::clamp(v + oy, -1e300, 1e300); };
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
                const double r = std::min(a[2], 1e300);
                w.add({Op::Circle, {X(a[0]), Y(a[1]), r}});
                w.penX = X(a[0] + r);
                w.penY = Y(a[1]);
            }
            break;
        case NME_VEC_RECT:
            if (a[2] != 0 && a[3] != 0) {
                w.add({Op::Rect, {X(a[0]), Y(a[1]), std::clamp(a[2], -1e300, 1e300),
                                  std::clamp(a[3], -1e300, 1e300)}});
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
