// baseline_bench.cpp: the yardstick for frame_bench: the same tiles drawn by the plainest
// instanced OpenGL renderer we could write, on SDL2 and libepoxy alone, with none of the
// framework, the display list or the object model. It answers "how fast can this driver draw
// this scene at all", so frame_bench's numbers can be read against it on the same machine.
//
//   baseline_bench                        10,000, 40,000 and 100,000 particles, 300 frames each
//   baseline_bench --particles N [--frames F] [--spread]
//
// Apples to apples with frame_bench: by default every particle starts at (320, 240) with the
// demo's random draws (velocity in [-1, 1), spin in [-0.1, 0.1), size 0.1..2, rgb and alpha
// in [0, 1)) and is moved by the demo's bounce rule (walls at 800 and 600, margin size * 30)
// once per frame, after one warm-up frame, exactly as the demo's frame step does. So frame k
// here draws the same spread of tiles, with the same overlap, as frame k of frame_bench:
// under a tiled software rasteriser the pixel load and how it falls across the screen matter
// as much as the tile count. --spread instead scatters the particles uniformly over the
// 800x600 window and keeps them still: the steady state of a demo left running a while.
//
// The tile is rasterised here with Cairo as the demo draws it (white disc r = 14 at (16, 16)
// with a 1-px black outline, a black radius to (30, 16), transparent corners), premultiplied,
// sampled bilinearly and blended premultiplied (ONE, ONE_MINUS_SRC_ALPHA). Per frame: move,
// pack 8 floats a tile, orphan the instance buffer (glBufferData NULL) and glBufferSubData it,
// one glDrawArraysInstanced, swap. Timed like frame_bench: "render + swap" runs from the end
// of the CPU work (move + pack) to the swap's return; "whole frame" from swap to swap.
// The heap is kept from trimming (see main), so the driver is timed and not glibc.
//
// Index of this file
// [SECTION] The tile image
// [SECTION] GL set-up
// [SECTION] Particles
// [SECTION] The timed run
// [SECTION] Entry
#include <SDL.h>
#include <cairo.h>
#include <epoxy/gl.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr int kWidth = 800, kHeight = 600;
constexpr int kTile = 32;

// [SECTION] The tile image ---------------------------------------------------------
// Cairo's ARGB32 is premultiplied 0xAARRGGBB in native words: GL's BGRA with
// UNSIGNED_INT_8_8_8_8_REV, uploaded as it is.
std::vector<uint32_t> tileImage() {
    std::vector<uint32_t> px(kTile * kTile, 0);
    cairo_surface_t* s = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(px.data()),
                                                             CAIRO_FORMAT_ARGB32, kTile, kTile, kTile * 4);
    cairo_t* cr = cairo_create(s);
    cairo_set_line_width(cr, 1);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_arc(cr, 16, 16, 14, 0, 2 * M_PI);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_stroke(cr);
    cairo_move_to(cr, 16, 16);
    cairo_line_to(cr, 30, 16);
    cairo_stroke(cr);
    cairo_destroy(cr);
    cairo_surface_flush(s);
    cairo_surface_destroy(s);
    return px;
}

// [SECTION] GL set-up --------------------------------------------------------------

// One instance: centre, scale, rotation, then the tint with its opacity. The corners come
// from gl_VertexID, so this is the only vertex data there is.
struct Instance {
    float x, y, scale, angle;
    float r, g, b, a;
};
static_assert(sizeof(Instance) == 32);

const char* kVs = R"(#version 330 core
layout(location = 0) in vec4 iPlace;
layout(location = 1) in vec4 iTint;
uniform vec2 uView;
out vec2 vUv;
out vec4 vTint;
void main() {
    vec2 corner = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));
    vec2 local = (corner - 0.5) * 32.0 * iPlace.z;
    float c = cos(iPlace.w), s = sin(iPlace.w);
    vec2 p = iPlace.xy + vec2(c * local.x - s * local.y, s * local.x + c * local.y);
    gl_Position = vec4(p.x / uView.x * 2.0 - 1.0, 1.0 - p.y / uView.y * 2.0, 0.0, 1.0);
    vUv = corner;
    vTint = iTint;
}
)";

const char* kFs = R"(#version 330 core
in vec2 vUv;
in vec4 vTint;
uniform sampler2D uTex;
out vec4 oColour;
void main() { oColour = texture(uTex, vUv) * vec4(vTint.rgb, 1.0) * vTint.a; }
)";

GLuint shader(GLenum kind, const char* src) {
    GLuint s = glCreateShader(kind);
    glShaderSource(s, 1, &src, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[512] = {};
        glGetShaderInfoLog(s, sizeof log, nullptr, log);
        std::fprintf(stderr, "baseline_bench: shader: %s\n", log);
        std::exit(1);
    }
    return s;
}

struct Gl {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    GLuint program = 0, vao = 0, buffer = 0, texture = 0;
    GLint view = -1;
};

bool openGl(Gl& gl) {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "baseline_bench: SDL_Init: %s\n", SDL_GetError());
        return false;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    gl.window = SDL_CreateWindow("baseline_bench", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWidth, kHeight,
                                 SDL_WINDOW_OPENGL);
    if (!gl.window || !(gl.context = SDL_GL_CreateContext(gl.window))) {
        std::fprintf(stderr, "baseline_bench: no GL 3.3 core window: %s\n", SDL_GetError());
        return false;
    }
    SDL_GL_SetSwapInterval(0);

    gl.program = glCreateProgram();
    const GLuint vs = shader(GL_VERTEX_SHADER, kVs), fs = shader(GL_FRAGMENT_SHADER, kFs);
    glAttachShader(gl.program, vs);
    glAttachShader(gl.program, fs);
    glLinkProgram(gl.program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    glUseProgram(gl.program);
    gl.view = glGetUniformLocation(gl.program, "uView");
    glUniform1i(glGetUniformLocation(gl.program, "uTex"), 0);

    glGenVertexArrays(1, &gl.vao);
    glBindVertexArray(gl.vao);
    glGenBuffers(1, &gl.buffer);
    glBindBuffer(GL_ARRAY_BUFFER, gl.buffer);
    for (GLuint loc = 0; loc < 2; ++loc) {
        glEnableVertexAttribArray(loc);
        glVertexAttribPointer(loc, 4, GL_FLOAT, GL_FALSE, sizeof(Instance),
                              reinterpret_cast<const void*>(uintptr_t(loc * 4 * sizeof(float))));
        glVertexAttribDivisor(loc, 1);
    }

    const std::vector<uint32_t> px = tileImage();
    glGenTextures(1, &gl.texture);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, gl.texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kTile, kTile, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, px.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glViewport(0, 0, kWidth, kHeight);
    glUniform2f(gl.view, float(kWidth), float(kHeight));
    glClearColor(0, 0, 0, 1);
    return glGetError() == GL_NO_ERROR;
}

void closeGl(Gl& gl) {
    glDeleteTextures(1, &gl.texture);
    glDeleteBuffers(1, &gl.buffer);
    glDeleteVertexArrays(1, &gl.vao);
    glDeleteProgram(gl.program);
    SDL_GL_DeleteContext(gl.context);
    SDL_DestroyWindow(gl.window);
    SDL_Quit();
}

// [SECTION] Particles --------------------------------------------------------------
// The demo's particle, reduced to what is drawn. Doubles, as there, so the paths match.
struct Particle {
    double x = 320, y = 240, angle = 0;
    double dx, dy, da, size;
    float r, g, b, a;

    void move() {
        const double m = size * 30;
        x += dx;
        if (x < m) x = m, dx = -dx;
        if (x > kWidth - m) x = kWidth - m, dx = -dx;
        y += dy;
        if (y < m) y = m, dy = -dy;
        if (y > kHeight - m) y = kHeight - m, dy = -dy;
        angle += da;
    }
};

std::vector<Particle> makeParticles(int n, bool spread) {
    std::mt19937_64 rng{12345};
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<Particle> ps(static_cast<size_t>(n));
    for (Particle& p : ps) {
        p.dx = u(rng) * 2 - 1, p.dy = u(rng) * 2 - 1;
        p.da = u(rng) * 0.2 - 0.1;
        u(rng), u(rng);  // the demo's aspect draws: not drawn by this flag set
        p.r = float(u(rng)), p.g = float(u(rng)), p.b = float(u(rng)), p.a = float(u(rng));
        p.size = u(rng) * 1.9 + 0.1;
        if (spread) {
            p.x = u(rng) * kWidth, p.y = u(rng) * kHeight, p.angle = u(rng) * 2 * M_PI;
            p.dx = p.dy = p.da = 0;
        }
    }
    return ps;
}

// [SECTION] The timed run ----------------------------------------------------------

using Clock = std::chrono::steady_clock;
double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Stats {
    double median, p95;
};
Stats stats(std::vector<double> v) {
    if (v.empty()) return {0, 0};
    std::sort(v.begin(), v.end());
    auto at = [&](double q) { return v[std::min(v.size() - 1, size_t(q * double(v.size() - 1) + 0.5))]; };
    return {at(0.5), at(0.95)};
}

int runOne(Gl& gl, int particles, long frames, bool spread) {
    std::vector<Particle> ps = makeParticles(particles, spread);
    std::vector<Instance> inst(ps.size());
    std::vector<double> cpu, render, whole;
    cpu.reserve(size_t(frames)), render.reserve(size_t(frames)), whole.reserve(size_t(frames));
    const GLsizeiptr bytes = GLsizeiptr(inst.size() * sizeof(Instance));

    Clock::time_point begin{}, last{};
    for (long f = 0; f <= frames; ++f) {  // frame 0 is the warm-up, as in frame_bench
        const Clock::time_point start = Clock::now();
        SDL_Event e;
        while (SDL_PollEvent(&e))
            if (e.type == SDL_QUIT) return 1;
        for (size_t i = 0; i < ps.size(); ++i) {
            Particle& p = ps[i];
            p.move();
            inst[i] = Instance{float(p.x), float(p.y), float(p.size), float(p.angle), p.r, p.g, p.b, p.a};
        }
        const Clock::time_point packed = Clock::now();
        glClear(GL_COLOR_BUFFER_BIT);
        glBufferData(GL_ARRAY_BUFFER, bytes, nullptr, GL_STREAM_DRAW);
        glBufferSubData(GL_ARRAY_BUFFER, 0, bytes, inst.data());
        glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, GLsizei(inst.size()));
        SDL_GL_SwapWindow(gl.window);
        const Clock::time_point now = Clock::now();
        if (f == 0) {
            begin = now;
        } else {
            cpu.push_back(ms(packed - start));
            render.push_back(ms(now - packed));
            whole.push_back(ms(now - last));
        }
        last = now;
    }
    if (const GLenum err = glGetError(); err != GL_NO_ERROR) {
        std::fprintf(stderr, "baseline_bench: GL error 0x%04x\n", unsigned(err));
        return 1;
    }
    const double total = std::chrono::duration<double>(last - begin).count();
    const Stats c = stats(cpu), r = stats(render), w = stats(whole);
    std::printf("baseline: particles %d (%s), frames %zu after a warm-up frame, %.1f s\n", particles,
                spread ? "spread, still" : "demo motion", whole.size(), total);
    std::printf("  %-26s median %8.3f ms   p95 %8.3f ms\n", "move + pack", c.median, c.p95);
    std::printf("  %-26s median %8.3f ms   p95 %8.3f ms\n", "render + swap", r.median, r.p95);
    std::printf("  %-26s median %8.3f ms   p95 %8.3f ms\n", "whole frame", w.median, w.p95);
    std::printf("  frames per second %.1f\n", total > 0 ? double(whole.size()) / total : 0.0);
    std::fflush(stdout);
    return 0;
}

}  // namespace

// [SECTION] Entry ------------------------------------------------------------------

int main(int argc, char** argv) {
    int particles = 0;
    long frames = 300;
    bool spread = false;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (!std::strcmp(argv[i], "--particles") && hasValue) particles = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--frames") && hasValue) frames = std::atol(argv[++i]);
        else if (!std::strcmp(argv[i], "--spread")) spread = true;
        else if (!std::strcmp(argv[i], "--seconds") && hasValue) ++i;  // frame_bench's; ./dev bench passes it to all
    }
    if (frames < 1 || particles < 0) {
        std::fprintf(stderr, "baseline_bench: --frames must be at least 1 and --particles not negative\n");
        return 2;
    }
    // llvmpipe mallocs megabytes of vertex and bin storage each frame. In a process this
    // small glibc hands that back with brk and faults it in again next frame, about 5,000
    // pages a frame at 40,000 tiles and a third more time; frame_bench's larger heap does not
    // do it. Without this the comparison would time glibc's trimming, not the GL path.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    Gl gl;
    if (!openGl(gl)) return 1;
    int rc = 0;
    if (particles > 0) {
        rc = runOne(gl, particles, frames, spread);
    } else {
        for (int n : {10000, 40000, 100000}) rc |= runOne(gl, n, frames, spread);
    }
    closeGl(gl);
    return rc;
}
