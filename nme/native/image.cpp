// image.cpp: PNG (libpng) and, where the build found it, JPEG (libjpeg-turbo) decoding
// from memory into straight-alpha ARGB, straight into the caller's memory when it gives a
// sink. Reading files and caching decoded bitmaps are the framework's; this side trusts
// nothing in the bytes it is given.
//
// Index of this file
// [SECTION] Limits and output
// [SECTION] PNG
// [SECTION] JPEG
// [SECTION] Entry
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if NME_HAVE_JPEG
#include <jpeglib.h>
#endif

#include "nme/native/native_p.hpp"

namespace nme::native::detail {

namespace {

// [SECTION] Limits and output ---------------------------------------------------

// What one decode may hold at once: the input it reads, the pixels it writes and the
// decoder's own working buffers, all counted against kMaxImageBytes. `working` is what the
// decoder needs beside the pixels for an image of that size.
bool sizeAllowed(const char* kind, uint32_t w, uint32_t h, size_t inputBytes, size_t working) {
    const bool sides = w != 0 && h != 0 && w <= uint32_t(kMaxImageSide) && h <= uint32_t(kMaxImageSide);
    const size_t pixels = size_t(w) * size_t(h) * 4;
    if (!sides || pixels > kMaxImageBytes || inputBytes + working > kMaxImageBytes - pixels) {
        setError("imageDecode: %s of %ux%u refused (limit %d per side, %zu MiB for the input, "
                 "the pixels and the decoder together)",
                 kind, unsigned(w), unsigned(h), int(kMaxImageSide), kMaxImageBytes >> 20);
        return false;
    }
    return true;
}

// Where the pixels go: the caller's sink, or memory of our own that imageFree releases.
// Plain data, so it can live in a setjmp region.
struct Output {
    const NmeImageSink* sink;
    uint32_t* pixels;
    bool ours;  // pixels came from malloc here, not from the sink
};

bool takePixels(Output* o, uint32_t w, uint32_t h) {
    if (o->sink) {
        o->pixels = o->sink->pixels ? o->sink->pixels(o->sink->context, int32_t(w), int32_t(h)) : nullptr;
        o->ours = false;
    } else {
        o->pixels = static_cast<uint32_t*>(std::malloc(size_t(w) * size_t(h) * 4));
        o->ours = true;
    }
    return o->pixels != nullptr;
}

void dropPixels(Output* o) {
    if (o->ours) std::free(o->pixels);
    o->pixels = nullptr;
}

// [SECTION] PNG -----------------------------------------------------------------

// Everything the setjmp region touches lives here, not in locals of the function that
// calls setjmp: locals changed after setjmp are indeterminate once longjmp returns, and
// no destructor runs on the way out, so the region holds only plain data.
struct PngJob {
    const uint8_t* bytes;
    size_t len;
    size_t pos;
    char message[200];
    Output out;
    png_bytep* rows;
    uint32_t width, height;
    int rc;  // 0 decoded, -1 bad data (message says why), -2 refused (the error is set)
};

constexpr size_t kPngChunkMax = size_t(8) << 20;  // text and profile chunks, not pixel rows

void pngRead(png_structp png, png_bytep dst, png_size_t n) {
    auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
    if (n > job->len - job->pos) png_error(png, "truncated data");
    std::memcpy(dst, job->bytes + job->pos, n);
    job->pos += n;
}

void pngFail(png_structp png, png_const_charp msg) {
    auto* job = static_cast<PngJob*>(png_get_error_ptr(png));
    std::snprintf(job->message, sizeof job->message, "%s", msg ? msg : "error");
    png_longjmp(png, 1);
}

void pngWarn(png_structp, png_const_charp) {}  // recoverable: the image still decodes

// Runs inside decodePng's setjmp region: a png_error anywhere below lands there. Sets
// job->rc itself when it refuses the image.
void pngDecodeInto(png_structp png, png_infop info, PngJob* job) {
    png_set_read_fn(png, job, pngRead);
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    // A fuzzer cannot forge CRCs; letting damaged chunks through takes it past them to
    // the decoding that can actually go wrong. Never in a normal build.
    png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
#endif
    png_set_user_limits(png, uint32_t(kMaxImageSide), uint32_t(kMaxImageSide));
    png_set_chunk_malloc_max(png, kPngChunkMax);
    png_read_info(png, info);

    png_uint_32 w = 0, h = 0;
    int depth = 0, colour = 0, interlace = 0;
    png_get_IHDR(png, info, &w, &h, &depth, &colour, &interlace, nullptr, nullptr);
    // Beside the pixels: the row pointers, libpng's own rows (the current and the previous
    // one, at up to 16-bit RGBA) and the largest ancillary chunk it may hold.
    const size_t working = sizeof(png_bytep) * h + 2 * size_t(w) * 8 + kPngChunkMax;
    if (!sizeAllowed("a PNG", w, h, job->len, working)) {
        job->rc = -2;
        return;
    }
    job->width = w;
    job->height = h;

    // Whatever the stored format, ask libpng for 8-bit RGBA, then order the bytes so
    // each pixel reads as one native 0xAARRGGBB word.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    if (!(colour & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    png_set_bgr(png);  // bytes B G R A
#else
    png_set_swap_alpha(png);  // bytes A R G B
#endif
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != size_t(w) * 4) png_error(png, "unexpected row layout");

    job->rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * h));
    if (!job->rows) png_error(png, "out of memory");
    if (!takePixels(&job->out, w, h)) png_error(png, "no memory for the pixels");
    for (uint32_t y = 0; y < h; ++y)
        job->rows[y] = reinterpret_cast<png_bytep>(job->out.pixels + size_t(y) * w);
    png_read_image(png, job->rows);
    png_read_end(png, nullptr);
    job->rc = 0;
}

int decodePng(const uint8_t* bytes, size_t len, const NmeImageSink* sink, NmeImage* out) {
    auto* job = static_cast<PngJob*>(std::calloc(1, sizeof(PngJob)));
    if (!job) {
        setError("imageDecode: out of memory");
        return -1;
    }
    *job = PngJob{bytes, len, 0, {}, Output{sink, nullptr, false}, nullptr, 0, 0, -1};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, job, pngFail, pngWarn);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        std::free(job);
        setError("imageDecode: libpng does not start");
        return -1;
    }
    // The one jump target of this decode, armed in the frame that outlives every libpng
    // call, the destroy below included.
    if (setjmp(png_jmpbuf(png))) {
        job->rc = -1;
    } else {
        pngDecodeInto(png, info, job);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::free(job->rows);
    const int rc = job->rc;
    if (rc != 0) {
        dropPixels(&job->out);
        if (rc == -1) setError("imageDecode: bad PNG: %s", job->message);
    } else {
        *out = NmeImage{int32_t(job->width), int32_t(job->height), job->out.pixels};
    }
    std::free(job);
    return rc == 0 ? 0 : -1;
}

// [SECTION] JPEG ----------------------------------------------------------------

#if NME_HAVE_JPEG
struct JpegErr {
    jpeg_error_mgr mgr;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void jpegFail(j_common_ptr c) {
    auto* e = reinterpret_cast<JpegErr*>(c->err);
    c->err->format_message(c, e->message);
    std::longjmp(e->jump, 1);
}

// libjpeg treats damaged data as a warning and pads with grey; a picture with a grey
// hole is worse than a clear refusal, so every warning fails the decode.
void jpegMessage(j_common_ptr c, int level) {
    if (level < 0) jpegFail(c);
}

struct JpegJob {
    jpeg_decompress_struct cinfo;
    JpegErr err;
    Output out;
    uint32_t width, height;
    bool created;     // jpeg_create_decompress has run: destroy is owed
    bool destroying;  // a jump from inside the destroy must not destroy again
    int rc;           // as PngJob::rc
};

// A progressive file holds its whole coefficient set in memory, and the library has no
// backing store; give it what the limit leaves beside the input and the pixels.
constexpr size_t kJpegWorkingMin = size_t(16) << 20;

// Runs inside decodeJpeg's setjmp region: an error anywhere below lands there.
void jpegDecodeInto(JpegJob* job, const uint8_t* bytes, size_t len) {
    jpeg_mem_src(&job->cinfo, bytes, static_cast<unsigned long>(len));
    jpeg_read_header(&job->cinfo, TRUE);
    const uint32_t hw = job->cinfo.image_width, hh = job->cinfo.image_height;
    if (!sizeAllowed("a JPEG", hw, hh, len, kJpegWorkingMin)) {
        job->rc = -2;
        return;
    }
    job->cinfo.mem->max_memory_to_use = long(kMaxImageBytes - len - size_t(hw) * size_t(hh) * 4);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    job->cinfo.out_color_space = JCS_EXT_BGRA;
#else
    job->cinfo.out_color_space = JCS_EXT_ARGB;
#endif
    jpeg_start_decompress(&job->cinfo);
    const uint32_t w = job->cinfo.output_width, h = job->cinfo.output_height;
    if (job->cinfo.output_components != 4) {
        std::snprintf(job->err.message, sizeof job->err.message, "unexpected pixel layout");
        job->rc = -1;
        return;
    }
    if (w != hw || h != hh) {  // no scaling was asked for; anything else breaks the budget
        std::snprintf(job->err.message, sizeof job->err.message, "output size differs from the header");
        job->rc = -1;
        return;
    }
    job->width = w;
    job->height = h;
    if (!takePixels(&job->out, w, h)) {
        std::snprintf(job->err.message, sizeof job->err.message, "no memory for the pixels");
        job->rc = -1;
        return;
    }
    while (job->cinfo.output_scanline < h) {
        JSAMPROW row = reinterpret_cast<JSAMPROW>(job->out.pixels + size_t(job->cinfo.output_scanline) * w);
        jpeg_read_scanlines(&job->cinfo, &row, 1);
    }
    jpeg_finish_decompress(&job->cinfo);
    job->rc = 0;
}

int decodeJpeg(const uint8_t* bytes, size_t len, const NmeImageSink* sink, NmeImage* out) {
    auto* job = static_cast<JpegJob*>(std::calloc(1, sizeof(JpegJob)));
    if (!job) {
        setError("imageDecode: out of memory");
        return -1;
    }
    job->out = Output{sink, nullptr, false};
    job->rc = -1;
    job->cinfo.err = jpeg_std_error(&job->err.mgr);
    job->err.mgr.error_exit = jpegFail;
    job->err.mgr.emit_message = jpegMessage;
    // The one jump target of this decode, armed in the frame that outlives every libjpeg
    // call (create, decode and destroy alike); what the region changes lives in *job.
    if (setjmp(job->err.jump)) {
        if (!job->destroying) job->rc = -1;
    } else {
        jpeg_create_decompress(&job->cinfo);
        job->created = true;
        jpegDecodeInto(job, bytes, len);
    }
    if (job->created && !job->destroying) {
        job->destroying = true;
        jpeg_destroy_decompress(&job->cinfo);
    }
    const int rc = job->rc;
    if (rc != 0) {
        dropPixels(&job->out);
        if (rc == -1) setError("imageDecode: bad JPEG: %s", job->err.message);
    } else {
        *out = NmeImage{int32_t(job->width), int32_t(job->height), job->out.pixels};
    }
    std::free(job);
    return rc == 0 ? 0 : -1;
}
#endif

}  // namespace

// [SECTION] Entry ---------------------------------------------------------------

int imageDecode(const uint8_t* bytes, size_t len, const NmeImageSink* sink, NmeImage* out) {
    if (!out) {
        setError("imageDecode: out is NULL");
        return -1;
    }
    *out = NmeImage{0, 0, nullptr};
    if (!bytes && len) {
        setError("imageDecode: bytes is NULL");
        return -1;
    }
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (len >= 8 && std::memcmp(bytes, kPng, 8) == 0) return decodePng(bytes, len, sink, out);
    if (len >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) {
#if NME_HAVE_JPEG
        return decodeJpeg(bytes, len, sink, out);
#else
        setError("imageDecode: JPEG is not supported by this build");
        return -1;
#endif
    }
    setError("imageDecode: not a PNG%s image (%zu bytes)", NME_HAVE_JPEG ? " or JPEG" : "", len);
    return -1;
}

void imageFree(NmeImage* img) {
    if (!img) return;
    std::free(img->pixels);
    *img = NmeImage{0, 0, nullptr};
}

}  // namespace nme::native::detail
