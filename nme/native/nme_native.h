/* nme_native.h: the one C table through which the framework reaches its native half
 * (libnme_native.so): the window and its presentation, the renderer (OpenGL or a
 * multi-threaded software rasteriser, chosen at windowOpen), vector and text
 * rasterisation into pixel buffers, and image decoding. The display list, events and
 * batching are the framework's; this side knows nothing of the object model.
 *
 * Pixels crossing this boundary are 32-bit words 0xAARRGGBB in native byte order.
 * "premultiplied" means the colour channels are already multiplied by alpha (what
 * Cairo and the GL blend use); BitmapData keeps straight alpha and converts. */
#ifndef NME_NATIVE_H
#define NME_NATIVE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define NME_NATIVE_ABI 4
#define NME_NATIVE_ENTRY "nme_native_api" /* the one symbol the framework looks up */
#define NME_NATIVE_LIBRARY "libnme_native.so"

/* [SECTION] Window ------------------------------------------------------------ */

/* Window flags, the same bits as nme::Lib's constants. */
enum {
    NME_WINDOW_FULLSCREEN = 1,
    NME_WINDOW_BORDERLESS = 2,
    NME_WINDOW_RESIZABLE = 4,
    NME_WINDOW_HARDWARE = 8,
    NME_WINDOW_VSYNC = 16,
    NME_WINDOW_HW_AA = 32,
    NME_WINDOW_HW_AA_HIRES = 96,
    NME_WINDOW_ALLOW_SHADERS = 128
};

typedef struct NmeWindowDesc {
    int32_t width, height;
    int32_t flags;               /* NME_WINDOW_* */
    const char* title;           /* UTF-8, not NULL */
    const uint32_t* icon;        /* straight-alpha ARGB, or NULL for no icon */
    int32_t iconWidth, iconHeight;
} NmeWindowDesc;

enum { NME_EVENT_NONE = 0, NME_EVENT_QUIT = 1, NME_EVENT_RESIZE = 2 };

typedef struct NmeEvent {
    int32_t type;                /* NME_EVENT_* */
    int32_t width, height;       /* NME_EVENT_RESIZE: the new drawable size in pixels */
} NmeEvent;

/* [SECTION] Renderer ---------------------------------------------------------- */

/* One tile instance, as the tile batch packs it: 16 floats, 64 bytes.
 * Screen position of a tile-local point (u, v), measured from the tile's centre:
 *   (x + a*u + c*v, y + b*u + d*v). The tile covers [-cx, w-cx] x [-cy, h-cy] locally,
 * sampling texture pixels [sx, sx+w) x [sy, sy+h). Colour = texel * (tintR, tintG, tintB, 1) * alpha. */
typedef struct NmeTileInstance {
    float x, y;                  /* where the centre lands, stage pixels */
    float a, b, c, d;            /* 2x2 transform */
    float tintR, tintG, tintB;   /* colour multiplier 0..1 */
    float alpha;                 /* opacity 0..1 */
    float sx, sy, w, h;          /* source rectangle in texture pixels */
    float cx, cy;                /* centre (pivot) relative to the source rectangle */
} NmeTileInstance;

/* A 2x3 affine transform: x' = a*x + c*y + tx, y' = b*x + d*y + ty. */
typedef struct NmeMatrix { float a, b, c, d, tx, ty; } NmeMatrix;

/* Texture handles carry a generation in their high bits: a stale or foreign handle is
 * detected and ignored, never dereferenced, and a handle once stale stays stale. 0 is
 * never a valid handle. */
typedef uint32_t NmeTexture;

/* Which renderer a window gets. AUTO: OpenGL 3.3 on real hardware; the software
 * rasteriser when the context is itself a software one (llvmpipe, softpipe, swrast) or
 * when there is no OpenGL 3.3 at all, presenting through the window surface (a GL that
 * only rasterises in software is dropped, never shown). The others force a choice, for
 * tests and benchmarks. */
enum {
    NME_RENDERER_AUTO = 0,
    NME_RENDERER_GL = 1,
    NME_RENDERER_SOFT = 2,          /* presented through GL when there is a context */
    NME_RENDERER_SOFT_SURFACE = 3   /* presented through the window surface, no GL at all */
};

/* In-process switches of the renderer. backend is read at the next windowOpen; the rest
 * apply from the next frame. Zero in every field is the program's own choice. */
typedef struct NmeRendererConfig {
    int32_t backend;             /* NME_RENDERER_* */
    int32_t threads;             /* software workers; 0: one per CPU this process may run on */
    int32_t scalar;              /* 1: the scalar reference kernels instead of the SIMD ones */
    int32_t maxDrawable;         /* 0: what the context can draw; else a lower cap a side */
    int32_t backToFront;         /* 1: software blends every layer from the bottom up, as the
                                  * GPU does, never front to back with its early stop */
} NmeRendererConfig;

/* Where the last frame's time went, in milliseconds of the wall clock, for benchmarks:
 * what the main thread does alone shows beside what the workers share. The stages are the
 * software backend's; the GL backend fills in present only. */
typedef struct NmeFrameStages {
    double setup;                /* tiles and quads set up as they are drawn, workers helping */
    double binning;              /* at frameEnd: the primitives sorted into screen tiles, jobs cut */
    double raster;               /* the jobs, from the first one's start to the last one's end */
    double resolve;              /* within raster, summed over workers: starting tiles and
                                  * writing them into the frame */
    double busy;                 /* within raster, summed over workers: the jobs themselves */
    double mainWait;             /* within raster: the main thread idle after its last job */
    double present;              /* windowPresent: the copy to the window, or upload and swap */
} NmeFrameStages;

typedef struct NmeRendererInfo {
    const char* backend;         /* "gl", "soft" or "none" (no window) */
    const char* present;         /* "gl", "surface" or "none" */
    const char* simd;            /* the software kernels' target ("AVX3", "AVX2", "scalar"...) */
    const char* glRenderer;      /* GL_RENDERER of the context, "" without one */
    int32_t threads;             /* software workers that draw a frame */
    int32_t maxDrawable;         /* the largest drawable side this window will take */
    NmeFrameStages last;         /* the last frame presented */
} NmeRendererInfo;

/* [SECTION] Vector rasterisation ---------------------------------------------- */

enum {
    NME_VEC_BEGIN_FILL = 1,      /* args: rgb, alpha */
    NME_VEC_END_FILL = 2,
    NME_VEC_LINE_STYLE = 3,      /* args: thickness (<0 or NaN: no line; 0: thinnest, 1 px), rgb, alpha,
                                    pixelHinting (0/1), caps, joints, miterLimit (NaN: 3) */
    NME_VEC_MOVE_TO = 4,         /* args: x, y */
    NME_VEC_LINE_TO = 5,         /* args: x, y */
    NME_VEC_CIRCLE = 6,          /* args: x, y, radius */
    NME_VEC_RECT = 7             /* args: x, y, w, h */
};

/* LINE_STYLE's caps and joints; NaN or an unknown value is the first (round). */
enum { NME_CAPS_ROUND = 0, NME_CAPS_NONE = 1, NME_CAPS_SQUARE = 2 };
enum { NME_JOINTS_ROUND = 0, NME_JOINTS_MITER = 1, NME_JOINTS_BEVEL = 2 };

/* Drawing order: shapes drawn while a fill is open join its path and, with a line
 * style set, their outlines; END_FILL (or BEGIN_FILL, or the end of the list) fills the
 * path, then strokes the outlines over it. With no fill open, lines are just stroked.
 * A stroke of odd whole thickness is centred on pixel centres: a 1-px line at a whole
 * coordinate covers exactly one row or column of pixels. */
typedef struct NmeVecCmd {
    int32_t op;                  /* NME_VEC_* */
    double args[7];
} NmeVecCmd;

/* [SECTION] Images and text --------------------------------------------------- */

typedef struct NmeImage {
    int32_t width, height;
    uint32_t* pixels;            /* width*height words, straight alpha; free with imageFree
                                    unless they went to an NmeImageSink */
} NmeImage;

/* Caller memory for decoded pixels, so a large image exists once, where it will live.
 * pixels() is called at most once per decode, after the header is accepted and before any
 * row is decoded, for width*height words; NULL refuses the image (the decode fails). The
 * memory stays the caller's: imageFree is not called on an image that went there. */
typedef struct NmeImageSink {
    uint32_t* (*pixels)(void* context, int32_t width, int32_t height);
    void* context;
} NmeImageSink;

/* [SECTION] The table ---------------------------------------------------------- */

typedef struct NmeNativeApi {
    uint32_t abi;                /* NME_NATIVE_ABI */
    uint32_t size;               /* sizeof(NmeNativeApi) */

    /* Last error text of this thread's most recent failing call ("" when none). */
    const char* (*lastError)(void);

    /* Window, with an OpenGL 3.3 core context where there is one (SDL2). One window per
     * process. The drawable never grows past what the renderer can draw.
     * windowOpen returns 0 on success, -1 with lastError() on failure (no display...). */
    int  (*windowOpen)(const NmeWindowDesc* desc);
    /* 1 when an event was written, 0 when none is pending, -1 with lastError() when the
     * window is lost (destroyed from outside; a lost display server ends the process with
     * a message and exit code 0, since Xlib allows no return). Call it between frames, not
     * between frameBegin and windowPresent: on a resize it may swap once to make the
     * driver pick up the new drawable size. */
    int  (*windowPoll)(NmeEvent* out);
    void (*windowSize)(int32_t* w, int32_t* h); /* drawable size in pixels */
    /* 1 when NME_WINDOW_VSYNC was asked and swaps measurably wait for the display
     * (under Xvfb they do not: pace with a timer then). */
    int  (*windowHasVsync)(void);
    void (*windowPresent)(void);                /* shows the finished frame */
    void (*windowClose)(void);

    /* Renderer, valid while a window is open; closing the window makes every texture
     * handle stale. textureCreate returns 0 on failure; NULL pixels give a transparent
     * texture. A stale or garbage handle makes a call do nothing and sets lastError(). */
    NmeTexture (*textureCreate)(int32_t w, int32_t h, const uint32_t* premultiplied);
    int  (*textureUpdate)(NmeTexture t, int32_t w, int32_t h, const uint32_t* premultiplied);
    void (*textureDestroy)(NmeTexture t);
    /* Clears to clearRgb (opaque) and sets the viewport and projection to view pixels,
     * origin top-left; pass the drawable size (windowSize) for one stage pixel per pixel. */
    void (*frameBegin)(int32_t viewWidth, int32_t viewHeight, uint32_t clearRgb);
    /* The whole batch at once (one instanced draw on GL), whatever count is; premultiplied
     * source-over, in submission order. */
    void (*drawTiles)(NmeTexture t, int32_t texWidth, int32_t texHeight,
                      const NmeTileInstance* tiles, uint32_t count, int smooth);
    /* A textured quad of w x h pixels through matrix m, at opacity alpha. */
    void (*drawQuad)(NmeTexture t, const NmeMatrix* m, float w, float h, float alpha, int smooth);
    /* Finishes the frame (the software renderer draws it here). -1 with lastError() naming
     * the first error the frame met (a GL error, say), else 0. */
    int  (*frameEnd)(void);
    /* Reads a region of the finished frame (call it after frameEnd, before windowPresent),
     * top-left origin, into straight-alpha ARGB. -1 when the region leaves the drawable. */
    int  (*readPixels)(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t* out);

    /* Rasterisation into caller memory, no window needed (Cairo). dst is premultiplied ARGB,
     * width*height words, drawn over (not cleared); (ox, oy) is added to every coordinate.
     * Returns 0, or -1 with lastError(). */
    int  (*rasterVector)(const NmeVecCmd* cmds, uint32_t count, uint32_t* dst,
                         int32_t width, int32_t height, double ox, double oy, int antialias);

    /* Text: fontFile NULL means the default sans face found through fontconfig. Renders
     * utf8 at sizePx in colour rgb into a fresh straight-alpha image just large enough for
     * the text plus a 2-pixel gutter on each side. Returns 0, or -1 with lastError(). */
    int  (*textRender)(const char* utf8, size_t len, const char* fontFile, double sizePx,
                       uint32_t rgb, NmeImage* out);

    /* Decodes a PNG (and JPEG where available) held in memory, into the sink's memory, or
     * into memory of its own for imageFree when sink is NULL. Never reads outside
     * [bytes, bytes+len). The input, the pixels and the decoder's own buffers together stay
     * within one limit; a header asking for more is refused before anything is allocated.
     * Returns 0, or -1 with lastError() naming the problem. */
    int  (*imageDecode)(const uint8_t* bytes, size_t len, const NmeImageSink* sink, NmeImage* out);
    void (*imageFree)(NmeImage* img);

    /* Renderer switches and what runs (see NmeRendererConfig). Strings stay valid until
     * the next windowOpen or windowClose. */
    void (*rendererConfigure)(const NmeRendererConfig* config);
    void (*rendererInfo)(NmeRendererInfo* out);
} NmeNativeApi;

typedef const NmeNativeApi* (*NmeNativeEntry)(uint32_t abi);

/* Returns the table, or NULL when abi is not NME_NATIVE_ABI. */
const NmeNativeApi* nme_native_api(uint32_t abi);

#ifdef __cplusplus
}
#endif
#endif
