// renderer.cpp: the OpenGL 3.3 core renderer: textures behind generation-checked handles,
// the tile batch as one instanced draw from a streamed buffer, textured quads and pixel
// read-back. The window and context are window.cpp's; what to draw is the framework's.
//
// Index of this file
// [SECTION] State and handles
// [SECTION] Shaders
// [SECTION] Life cycle
// [SECTION] Textures
// [SECTION] Frame, tiles and quads
// [SECTION] Read-back
#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "nme/native/native_p.hpp"

namespace nme::native::detail {

// [SECTION] State and handles ---------------------------------------------------

namespace {

// A handle is (generation << kIndexBits) | (slot + 1): the +1 keeps 0 invalid, and the
// generation, bumped whenever a slot is freed, makes an old handle to a reused slot
// fail the check instead of drawing someone else's texture.
constexpr uint32_t kIndexBits = 20;
constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1;
constexpr uint32_t kGenMask = (1u << (32 - kIndexBits)) - 1;

struct TextureSlot {
    GLuint name = 0;
    int32_t w = 0, h = 0;
    uint32_t gen = 1;
    bool live = false;
};

struct Renderer {
    bool ready = false;
    std::vector<TextureSlot> slots;
    std::vector<uint32_t> freeSlots;
    GLuint vao = 0;
    GLuint instanceBuffer = 0;
    size_t instanceCapacity = 0;  // bytes the GL buffer was last specified with
    GLuint samplers[2] = {0, 0};  // nearest, linear
    GLuint tileProgram = 0, quadProgram = 0;
    GLint tileView = -1, tileTexSize = -1, tileTex = -1;
    GLint quadView = -1, quadMatrix = -1, quadSize = -1, quadAlpha = -1, quadTex = -1;
    int32_t viewW = 1, viewH = 1;
};
Renderer gR;

TextureSlot* lookup(NmeTexture t, const char* who) {
    const uint32_t index = (t & kIndexMask);
    const uint32_t gen = t >> kIndexBits;
    if (index == 0 || index > gR.slots.size()) {
        setError("%s: invalid texture handle 0x%08x", who, unsigned(t));
        return nullptr;
    }
    TextureSlot& s = gR.slots[index - 1];
    if (!s.live || s.gen != gen) {
        setError("%s: stale texture handle 0x%08x", who, unsigned(t));
        return nullptr;
    }
    return &s;
}

// [SECTION] Shaders -------------------------------------------------------------

// Corners come from gl_VertexID (a 4-vertex strip), so the only vertex data is the
// instance stream itself, laid out exactly as NmeTileInstance.
const char* kTileVs = R"(#version 330 core
layout(location = 0) in vec2 iPos;
layout(location = 1) in vec4 iMat;
layout(location = 2) in vec4 iTint;
layout(location = 3) in vec4 iSrc;
layout(location = 4) in vec2 iCentre;
uniform vec2 uView;
uniform vec2 uTexSize;
out vec2 vUv;
out vec4 vTint;
void main() {
    vec2 corner = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));
    vec2 local = corner * iSrc.zw - iCentre;
    vec2 p = iPos + vec2(iMat.x * local.x + iMat.z * local.y, iMat.y * local.x + iMat.w * local.y);
    gl_Position = vec4(p.x / uView.x * 2.0 - 1.0, 1.0 - p.y / uView.y * 2.0, 0.0, 1.0);
    vUv = (iSrc.xy + corner * iSrc.zw) / uTexSize;
    vTint = iTint;
}
)";

const char* kTileFs = R"(#version 330 core
in vec2 vUv;
in vec4 vTint;
uniform sampler2D uTex;
out vec4 oColour;
void main() {
    // The texel is premultiplied: tinting its colour and scaling all four by the
    // opacity keeps it premultiplied.
    oColour = texture(uTex, vUv) * vec4(vTint.rgb, 1.0) * vTint.a;
}
)";

const char* kQuadVs = R"(#version 330 core
uniform vec2 uView;
uniform mat3x2 uMatrix;
uniform vec2 uSize;
out vec2 vUv;
void main() {
    vec2 corner = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));
    vec2 p = uMatrix * vec3(corner * uSize, 1.0);
    gl_Position = vec4(p.x / uView.x * 2.0 - 1.0, 1.0 - p.y / uView.y * 2.0, 0.0, 1.0);
    vUv = corner;
}
)";

const char* kQuadFs = R"(#version 330 core
in vec2 vUv;
uniform sampler2D uTex;
uniform float uAlpha;
out vec4 oColour;
void main() { oColour = texture(uTex, vUv) * uAlpha; }
)";

GLuint compile(GLenum kind, const char* src, const char* what) {
    GLuint s = glCreateShader(kind);
    glShaderSource(s, 1, &src, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[400] = {};
        glGetShaderInfoLog(s, sizeof log, nullptr, log);
        setError("renderer: the %s shader does not compile: %s", what, log);
        glDeleteShader(s);
        return 0;
    }
    return s;
}

GLuint link(const char* vs, const char* fs, const char* what) {
    GLuint v = compile(GL_VERTEX_SHADER, vs, what);
    if (!v) return 0;
    GLuint f = compile(GL_FRAGMENT_SHADER, fs, what);
    if (!f) {
        glDeleteShader(v);
        return 0;
    }
    GLuint p = glCreateProgram();
    glAttachShader(p, v);
    glAttachShader(p, f);
    glLinkProgram(p);
    glDeleteShader(v);
    glDeleteShader(f);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[400] = {};
        glGetProgramInfoLog(p, sizeof log, nullptr, log);
        setError("renderer: the %s program does not link: %s", what, log);
        glDeleteProgram(p);
        return 0;
    }
    return p;
}

void setupInstanceLayout() {
    glBindVertexArray(gR.vao);
    glBindBuffer(GL_ARRAY_BUFFER, gR.instanceBuffer);
    struct Attr { GLuint loc; GLint n; size_t off; };
    const Attr attrs[] = {
        {0, 2, offsetof(NmeTileInstance, x)},
        {1, 4, offsetof(NmeTileInstance, a)},
        {2, 4, offsetof(NmeTileInstance, tintR)},
        {3, 4, offsetof(NmeTileInstance, sx)},
        {4, 2, offsetof(NmeTileInstance, cx)},
    };
    for (const Attr& a : attrs) {
        glEnableVertexAttribArray(a.loc);
        glVertexAttribPointer(a.loc, a.n, GL_FLOAT, GL_FALSE, sizeof(NmeTileInstance),
                              reinterpret_cast<const void*>(a.off));
        glVertexAttribDivisor(a.loc, 1);
    }
}

static_assert(sizeof(NmeTileInstance) == 64, "the instance stream is 16 floats a tile");

}  // namespace

// [SECTION] Life cycle ----------------------------------------------------------

bool rendererInit() {
    gR.tileProgram = link(kTileVs, kTileFs, "tile");
    gR.quadProgram = gR.tileProgram ? link(kQuadVs, kQuadFs, "quad") : 0;
    if (!gR.quadProgram) {
        rendererShutdown();
        return false;
    }
    gR.tileView = glGetUniformLocation(gR.tileProgram, "uView");
    gR.tileTexSize = glGetUniformLocation(gR.tileProgram, "uTexSize");
    gR.tileTex = glGetUniformLocation(gR.tileProgram, "uTex");
    gR.quadView = glGetUniformLocation(gR.quadProgram, "uView");
    gR.quadMatrix = glGetUniformLocation(gR.quadProgram, "uMatrix");
    gR.quadSize = glGetUniformLocation(gR.quadProgram, "uSize");
    gR.quadAlpha = glGetUniformLocation(gR.quadProgram, "uAlpha");
    gR.quadTex = glGetUniformLocation(gR.quadProgram, "uTex");

    glGenVertexArrays(1, &gR.vao);
    glGenBuffers(1, &gR.instanceBuffer);
    gR.instanceCapacity = 0;
    setupInstanceLayout();

    glGenSamplers(2, gR.samplers);
    for (int i = 0; i < 2; ++i) {
        const GLint filter = i ? GL_LINEAR : GL_NEAREST;
        glSamplerParameteri(gR.samplers[i], GL_TEXTURE_MIN_FILTER, filter);
        glSamplerParameteri(gR.samplers[i], GL_TEXTURE_MAG_FILTER, filter);
        glSamplerParameteri(gR.samplers[i], GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glSamplerParameteri(gR.samplers[i], GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    glUseProgram(gR.tileProgram);
    glUniform1i(gR.tileTex, 0);
    glUseProgram(gR.quadProgram);
    glUniform1i(gR.quadTex, 0);

    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    gR.ready = true;
    return true;
}

void rendererShutdown() {
    for (TextureSlot& s : gR.slots) {
        if (s.live) glDeleteTextures(1, &s.name);
        s.name = 0;
        s.live = false;
        s.gen = (s.gen + 1) & kGenMask;  // every handle given out so far is now stale
        if (s.gen == 0) s.gen = 1;
    }
    gR.freeSlots.clear();
    for (uint32_t i = uint32_t(gR.slots.size()); i > 0; --i) gR.freeSlots.push_back(i - 1);
    if (gR.samplers[0]) glDeleteSamplers(2, gR.samplers);
    if (gR.instanceBuffer) glDeleteBuffers(1, &gR.instanceBuffer);
    if (gR.vao) glDeleteVertexArrays(1, &gR.vao);
    if (gR.tileProgram) glDeleteProgram(gR.tileProgram);
    if (gR.quadProgram) glDeleteProgram(gR.quadProgram);
    // Keep the slots (and so their generations) for the next window; drop the rest.
    std::vector<TextureSlot> slots = std::move(gR.slots);
    std::vector<uint32_t> freeSlots = std::move(gR.freeSlots);
    gR = Renderer{};
    gR.slots = std::move(slots);
    gR.freeSlots = std::move(freeSlots);
}

// [SECTION] Textures ------------------------------------------------------------

namespace {

bool validSize(int32_t w, int32_t h, const char* who) {
    GLint maxSide = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSide);
    if (w <= 0 || h <= 0 || w > maxSide || h > maxSide) {
        setError("%s: invalid texture size %dx%d (limit %d)", who, int(w), int(h), int(maxSide));
        return false;
    }
    return true;
}

// 0xAARRGGBB words in native order are what GL calls BGRA with 8_8_8_8_REV, on either
// byte order, so pixels go up without a conversion pass.
void upload(const TextureSlot& s, int32_t w, int32_t h, const uint32_t* px, bool respecify) {
    std::vector<uint32_t> zeros;
    if (!px) {  // no pixels means transparent, not whatever the driver's memory held
        zeros.assign(size_t(w) * size_t(h), 0u);
        px = zeros.data();
    }
    glBindTexture(GL_TEXTURE_2D, s.name);
    if (respecify) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, px);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    } else {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, px);
    }
}

}  // namespace

NmeTexture textureCreate(int32_t w, int32_t h, const uint32_t* premultiplied) {
    if (!gR.ready) {
        setError("textureCreate: no window is open");
        return 0;
    }
    if (!validSize(w, h, "textureCreate")) return 0;
    uint32_t index;
    if (!gR.freeSlots.empty()) {
        index = gR.freeSlots.back();
        gR.freeSlots.pop_back();
    } else {
        if (gR.slots.size() >= kIndexMask) {
            setError("textureCreate: too many textures");
            return 0;
        }
        index = uint32_t(gR.slots.size());
        gR.slots.emplace_back();
    }
    TextureSlot& s = gR.slots[index];
    glGenTextures(1, &s.name);
    s.w = w;
    s.h = h;
    s.live = true;
    upload(s, w, h, premultiplied, true);
    return (s.gen << kIndexBits) | (index + 1);
}

int textureUpdate(NmeTexture t, int32_t w, int32_t h, const uint32_t* premultiplied) {
    if (!gR.ready) {
        setError("textureUpdate: no window is open");
        return -1;
    }
    TextureSlot* s = lookup(t, "textureUpdate");
    if (!s || !validSize(w, h, "textureUpdate")) return -1;
    const bool respecify = (w != s->w || h != s->h);
    s->w = w;
    s->h = h;
    upload(*s, w, h, premultiplied, respecify);
    return 0;
}

void textureDestroy(NmeTexture t) {
    if (!gR.ready) return;
    TextureSlot* s = lookup(t, "textureDestroy");
    if (!s) return;
    glDeleteTextures(1, &s->name);
    s->name = 0;
    s->live = false;
    s->gen = (s->gen + 1) & kGenMask;
    if (s->gen == 0) s->gen = 1;
    gR.freeSlots.push_back(uint32_t(s - gR.slots.data()));
}

// [SECTION] Frame, tiles and quads ----------------------------------------------

void frameBegin(int32_t viewWidth, int32_t viewHeight, uint32_t clearRgb) {
    if (!gR.ready) return;
    gR.viewW = viewWidth > 0 ? viewWidth : 1;
    gR.viewH = viewHeight > 0 ? viewHeight : 1;
    // One stage pixel is one drawable pixel from the top-left: the viewport is the whole
    // view and the shaders divide by its size, so nothing scales when the window grows.
    glViewport(0, 0, gR.viewW, gR.viewH);
    glClearColor(float((clearRgb >> 16) & 0xff) / 255.0f, float((clearRgb >> 8) & 0xff) / 255.0f,
                 float(clearRgb & 0xff) / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

void drawTiles(NmeTexture t, int32_t texWidth, int32_t texHeight, const NmeTileInstance* tiles,
               uint32_t count, int smooth) {
    if (!gR.ready || count == 0) return;
    if (!tiles) {
        setError("drawTiles: tiles is NULL for %u tiles", unsigned(count));
        return;
    }
    // 16 million tiles is a gigabyte of instances a frame: a count past that is a
    // garbage length, not a scene.
    constexpr uint32_t kMaxTiles = 1u << 24;
    if (count > kMaxTiles) {
        setError("drawTiles: %u tiles in one batch (limit %u)", unsigned(count), unsigned(kMaxTiles));
        return;
    }
    const TextureSlot* s = lookup(t, "drawTiles");
    if (!s) return;
    const size_t bytes = size_t(count) * sizeof(NmeTileInstance);

    glBindVertexArray(gR.vao);
    glBindBuffer(GL_ARRAY_BUFFER, gR.instanceBuffer);
    // Re-specifying the store each batch orphans the one the GPU may still read, so the
    // upload never waits for the previous draw. The capacity only grows, and to a power
    // of two, so a steady batch size re-specifies the same size every frame.
    if (bytes > gR.instanceCapacity) {
        size_t cap = gR.instanceCapacity ? gR.instanceCapacity : 4096;
        while (cap < bytes) cap *= 2;
        gR.instanceCapacity = cap;
    }
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(gR.instanceCapacity), nullptr, GL_STREAM_DRAW);
    glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(bytes), tiles);

    glUseProgram(gR.tileProgram);
    glUniform2f(gR.tileView, float(gR.viewW), float(gR.viewH));
    glUniform2f(gR.tileTexSize, float(texWidth > 0 ? texWidth : s->w),
                float(texHeight > 0 ? texHeight : s->h));
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s->name);
    glBindSampler(0, gR.samplers[smooth ? 1 : 0]);
    glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, GLsizei(count));
}

void drawQuad(NmeTexture t, const NmeMatrix* m, float w, float h, float alpha, int smooth) {
    if (!gR.ready) return;
    if (!m) {
        setError("drawQuad: matrix is NULL");
        return;
    }
    const TextureSlot* s = lookup(t, "drawQuad");
    if (!s) return;
    // Column-major 3x2: the columns are (a, b), (c, d), (tx, ty).
    const float mat[6] = {m->a, m->b, m->c, m->d, m->tx, m->ty};
    glBindVertexArray(gR.vao);
    glUseProgram(gR.quadProgram);
    glUniform2f(gR.quadView, float(gR.viewW), float(gR.viewH));
    glUniformMatrix3x2fv(gR.quadMatrix, 1, GL_FALSE, mat);
    glUniform2f(gR.quadSize, w, h);
    glUniform1f(gR.quadAlpha, alpha);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s->name);
    glBindSampler(0, gR.samplers[smooth ? 1 : 0]);
    // The tile layout stays bound to the VAO but the quad's program reads no attribute,
    // so a plain draw of four vertices takes nothing from the instance stream.
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

void frameEnd() {
    if (!gR.ready) return;
    const GLenum err = glGetError();
    if (err != GL_NO_ERROR) setError("renderer: GL error 0x%04x during the frame", unsigned(err));
}

// [SECTION] Read-back -----------------------------------------------------------

int readPixels(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t* out) {
    if (!gR.ready) {
        setError("readPixels: no window is open");
        return -1;
    }
    if (!out || w <= 0 || h <= 0 || x < 0 || y < 0) {
        setError("readPixels: invalid region %d,%d %dx%d", int(x), int(y), int(w), int(h));
        return -1;
    }
    int32_t fbW = 0, fbH = 0;
    windowSize(&fbW, &fbH);
    if (int64_t(x) + w > fbW || int64_t(y) + h > fbH) {
        setError("readPixels: region %d,%d %dx%d lies outside the %dx%d drawable", int(x),
                 int(y), int(w), int(h), int(fbW), int(fbH));
        return -1;
    }
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glReadPixels(x, GLint(fbH - y - h), w, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, out);
    // GL's rows run bottom-up; the caller's run top-down.
    for (int32_t r = 0; r < h / 2; ++r) {
        uint32_t* a = out + size_t(r) * size_t(w);
        uint32_t* b = out + size_t(h - 1 - r) * size_t(w);
        for (int32_t i = 0; i < w; ++i) std::swap(a[i], b[i]);
    }
    // The framebuffer holds premultiplied colour; callers want straight alpha.
    for (size_t i = 0, n = size_t(w) * size_t(h); i < n; ++i) {
        const uint32_t p = out[i];
        const uint32_t a = p >> 24;
        if (a == 255) continue;
        if (a == 0) {
            out[i] = 0;
            continue;
        }
        auto un = [a](uint32_t c) { return std::min<uint32_t>(255u, (c * 255u + a / 2) / a); };
        out[i] = (a << 24) | (un((p >> 16) & 0xff) << 16) | (un((p >> 8) & 0xff) << 8) |
                 un(p & 0xff);
    }
    return 0;
}

}  // namespace nme::native::detail
