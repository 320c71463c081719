// gl_renderer.cpp: the OpenGL 3.3 core backend: the tile batch as one instanced draw from
// a streamed buffer, textured quads, and read-back of the back buffer. Handles and checks
// are renderer.cpp's; the window, context and swap are window.cpp's.
//
// Index of this file
// [SECTION] State
// [SECTION] Shaders
// [SECTION] Life cycle
// [SECTION] Textures
// [SECTION] Frame, tiles and quads
// [SECTION] Read-back
// [SECTION] The table
#include <epoxy/gl.h>

#include <algorithm>
#include <cstddef>
#include <utility>

#include "nme/native/renderer_p.hpp"

namespace nme::native::detail {

namespace {

// [SECTION] State ---------------------------------------------------------------

struct GlState {
    GLuint vao = 0;
    GLuint instanceBuffer = 0;
    size_t instanceCapacity = 0;  // bytes the GL buffer was last specified with
    GLuint samplers[2] = {0, 0};  // nearest, linear
    GLuint tileProgram = 0, quadProgram = 0;
    GLint tileView = -1, tileTexSize = -1, tileTex = -1;
    GLint quadView = -1, quadMatrix = -1, quadSize = -1, quadAlpha = -1, quadTex = -1;
    GLuint clearFbo = 0;          // clears fresh textures without a CPU buffer
    GLint maxTextureSide = 0;     // asked once: the answer never changes for a context
    int32_t viewW = 1, viewH = 1;
};
GlState gG;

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
    glBindVertexArray(gG.vao);
    glBindBuffer(GL_ARRAY_BUFFER, gG.instanceBuffer);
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

// [SECTION] Life cycle ----------------------------------------------------------

void gpuShutdown();

bool gpuInit() {
    gG = GlState{};
    gG.tileProgram = link(kTileVs, kTileFs, "tile");
    gG.quadProgram = gG.tileProgram ? link(kQuadVs, kQuadFs, "quad") : 0;
    if (!gG.quadProgram) {
        gpuShutdown();
        return false;
    }
    gG.tileView = glGetUniformLocation(gG.tileProgram, "uView");
    gG.tileTexSize = glGetUniformLocation(gG.tileProgram, "uTexSize");
    gG.tileTex = glGetUniformLocation(gG.tileProgram, "uTex");
    gG.quadView = glGetUniformLocation(gG.quadProgram, "uView");
    gG.quadMatrix = glGetUniformLocation(gG.quadProgram, "uMatrix");
    gG.quadSize = glGetUniformLocation(gG.quadProgram, "uSize");
    gG.quadAlpha = glGetUniformLocation(gG.quadProgram, "uAlpha");
    gG.quadTex = glGetUniformLocation(gG.quadProgram, "uTex");

    glGenVertexArrays(1, &gG.vao);
    glGenBuffers(1, &gG.instanceBuffer);
    setupInstanceLayout();

    glGenSamplers(2, gG.samplers);
    for (int i = 0; i < 2; ++i) {
        const GLint filter = i ? GL_LINEAR : GL_NEAREST;
        glSamplerParameteri(gG.samplers[i], GL_TEXTURE_MIN_FILTER, filter);
        glSamplerParameteri(gG.samplers[i], GL_TEXTURE_MAG_FILTER, filter);
        glSamplerParameteri(gG.samplers[i], GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glSamplerParameteri(gG.samplers[i], GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    glUseProgram(gG.tileProgram);
    glUniform1i(gG.tileTex, 0);
    glUseProgram(gG.quadProgram);
    glUniform1i(gG.quadTex, 0);
    glGenFramebuffers(1, &gG.clearFbo);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &gG.maxTextureSide);

    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    while (glGetError() != GL_NO_ERROR) {
    }
    return true;
}

void gpuShutdown() {
    if (gG.samplers[0]) glDeleteSamplers(2, gG.samplers);
    if (gG.instanceBuffer) glDeleteBuffers(1, &gG.instanceBuffer);
    if (gG.vao) glDeleteVertexArrays(1, &gG.vao);
    if (gG.tileProgram) glDeleteProgram(gG.tileProgram);
    if (gG.quadProgram) glDeleteProgram(gG.quadProgram);
    if (gG.clearFbo) glDeleteFramebuffers(1, &gG.clearFbo);
    gG = GlState{};
}

int32_t gpuMaxTextureSide() { return gG.maxTextureSide; }

// [SECTION] Textures ------------------------------------------------------------

// No pixels means transparent, not whatever the driver's memory held. The driver makes
// the storage and a clear through a framebuffer zeroes it, so an empty texture of a
// gigabyte costs no gigabyte of zeros on the CPU side first.
void clearTexture(GLuint name) {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, gG.clearFbo);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, name, 0);
    // The frame's own clear sets its colour each time: nothing here needs putting back.
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

// 0xAARRGGBB words in native order are what GL calls BGRA with 8_8_8_8_REV, on either
// byte order, so pixels go up without a conversion pass.
bool gpuTextureStore(TextureSlot& s, int32_t w, int32_t h, const uint32_t* px) {
    const bool fresh = s.glName == 0;
    if (fresh) glGenTextures(1, &s.glName);
    glBindTexture(GL_TEXTURE_2D, s.glName);
    if (fresh || w != s.w || h != s.h || !px) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, px);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        if (!px) clearTexture(s.glName);
    } else {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, px);
    }
    return true;
}

void gpuTextureRelease(TextureSlot& s) {
    if (s.glName) glDeleteTextures(1, &s.glName);
    s.glName = 0;
}

// [SECTION] Frame, tiles and quads ----------------------------------------------

void gpuFrameBegin(int32_t viewWidth, int32_t viewHeight, uint32_t clearRgb) {
    gG.viewW = viewWidth;
    gG.viewH = viewHeight;
    // One stage pixel is one drawable pixel from the top-left: the viewport is the whole
    // view and the shaders divide by its size, so nothing scales when the window grows.
    // GL's viewport is placed from the bottom left, so a view of another height than the
    // drawable's (a frame during a resize) starts that far up.
    int32_t fbW = 0, fbH = 0;
    windowSize(&fbW, &fbH);
    glViewport(0, GLint(fbH) - gG.viewH, gG.viewW, gG.viewH);
    glClearColor(float((clearRgb >> 16) & 0xff) / 255.0f, float((clearRgb >> 8) & 0xff) / 255.0f,
                 float(clearRgb & 0xff) / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

void gpuDrawTiles(const TextureSlot& s, float texWidth, float texHeight, const NmeTileInstance* tiles,
                 uint32_t count, bool smooth) {
    const size_t bytes = size_t(count) * sizeof(NmeTileInstance);
    glBindVertexArray(gG.vao);
    glBindBuffer(GL_ARRAY_BUFFER, gG.instanceBuffer);
    // Re-specifying the store each batch orphans the one the GPU may still read, so the
    // upload never waits for the previous draw. The capacity only grows, and to a power
    // of two, so a steady batch size re-specifies the same size every frame.
    if (bytes > gG.instanceCapacity) {
        size_t cap = gG.instanceCapacity ? gG.instanceCapacity : 4096;
        while (cap < bytes) cap *= 2;
        gG.instanceCapacity = cap;
    }
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(gG.instanceCapacity), nullptr, GL_STREAM_DRAW);
    glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(bytes), tiles);

    glUseProgram(gG.tileProgram);
    glUniform2f(gG.tileView, float(gG.viewW), float(gG.viewH));
    glUniform2f(gG.tileTexSize, texWidth, texHeight);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s.glName);
    glBindSampler(0, gG.samplers[smooth ? 1 : 0]);
    glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, GLsizei(count));
}

void gpuDrawQuad(const TextureSlot& s, const NmeMatrix& m, float w, float h, float alpha, bool smooth) {
    // Column-major 3x2: the columns are (a, b), (c, d), (tx, ty).
    const float mat[6] = {m.a, m.b, m.c, m.d, m.tx, m.ty};
    glBindVertexArray(gG.vao);
    glUseProgram(gG.quadProgram);
    glUniform2f(gG.quadView, float(gG.viewW), float(gG.viewH));
    glUniformMatrix3x2fv(gG.quadMatrix, 1, GL_FALSE, mat);
    glUniform2f(gG.quadSize, w, h);
    glUniform1f(gG.quadAlpha, alpha);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s.glName);
    glBindSampler(0, gG.samplers[smooth ? 1 : 0]);
    // The tile layout stays bound to the VAO but the quad's program reads no attribute,
    // so a plain draw of four vertices takes nothing from the instance stream.
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

// GL keeps its errors until asked; the first of the frame is the one worth a message,
// the rest are usually its echoes.
int gpuFrameEnd() {
    const GLenum err = glGetError();
    if (err == GL_NO_ERROR) return 0;
    while (glGetError() != GL_NO_ERROR) {
    }
    setError("renderer: GL error 0x%04x during the frame", unsigned(err));
    return -1;
}

// [SECTION] Read-back -----------------------------------------------------------

bool gpuReadPixels(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t* out) {
    int32_t fbW = 0, fbH = 0;
    windowSize(&fbW, &fbH);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glReadPixels(x, GLint(fbH - y - h), w, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, out);
    // GL's rows run bottom-up; the caller's run top-down.
    for (int32_t r = 0; r < h / 2; ++r) {
        uint32_t* a = out + size_t(r) * size_t(w);
        uint32_t* b = out + size_t(h - 1 - r) * size_t(w);
        for (int32_t i = 0; i < w; ++i) std::swap(a[i], b[i]);
    }
    return true;
}

// [SECTION] The table -----------------------------------------------------------

constexpr Backend kGl = {
    "gl",         gpuInit,      gpuShutdown, gpuTextureStore, gpuTextureRelease, gpuFrameBegin,
    gpuDrawTiles,  gpuDrawQuad,  gpuFrameEnd, gpuReadPixels,   gpuMaxTextureSide,
};

}  // namespace

const Backend& glBackend() { return kGl; }

}  // namespace nme::native::detail
