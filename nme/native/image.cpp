// image.cpp: PNG (libpng) and, where the build found it, JPEG (libjpeg-turbo) decoding
// from memory into straight-alpha ARGB. Reading files and caching decoded bitmaps are
// the framework's; this side trusts nothing in the bytes it is given.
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

bool sizeAllowed(const char* kind, uint32_t w, uint32_t h) {
    if (w == 0 || h == 0 || w > uint32_t(kMaxImageSide) || h > uint32_t(kMaxImageSide) ||
        size_t(w) * size_t(h) * 4 > kMaxImageBytes) {
        setError("imageDecode: %s of %ux%u refused (limit %d per side, %zu MiB)", kind,
                 unsigned(w), unsigned(h), int(kMaxImageSide), kMaxImageBytes >> 20);
        return false;
    }
    return true;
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
    uint32_t* pixels;
    png_bytep* rows;
    uint32_t width, height;
};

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

// Returns 0 on success; on failure job->message says why (or sizeAllowed has set the
// error and message stays empty).
int pngDecodeInto(png_structp png, png_infop info, PngJob* job) {
    if (setjmp(png_jmpbuf(png))) return -1;
    png_set_read_fn(png, job, pngRead);
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    // A fuzzer cannot forge CRCs; letting damaged chunks through takes it past them to
    // the decoding that can actually go wrong. Never in a normal build.
    png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
#endif
    png_set_user_limits(png, uint32_t(kMaxImageSide), uint32_t(kMaxImageSide));
    png_set_chunk_malloc_max(png, 8u << 20);  // text and profile chunks, not pixel rows
    png_read_info(png, info);

    png_uint_32 w = 0, h = 0;
    int depth = 0, colour = 0, interlace = 0;
    png_get_IHDR(png, info, &w, &h, &depth, &colour, &interlace, nullptr, nullptr);
    if (!sizeAllowed("a PNG", w, h)) return -2;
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

    job->pixels = static_cast<uint32_t*>(std::malloc(size_t(w) * size_t(h) * 4));
    job->rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * h));
    if (!job->pixels || !job->rows) png_error(png, "out of memory");
    for (uint32_t y = 0; y < h; ++y)
        job->rows[y] = reinterpret_cast<png_bytep>(job->pixels + size_t(y) * w);
    png_read_image(png, job->rows);
    png_read_end(png, nullptr);
    return 0;
}

int decodePng(const uint8_t* bytes, size_t len, NmeImage* out) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFail, pngWarn);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        setError("imageDecode: libpng does not start");
        return -1;
    }
    PngJob job{bytes, len, 0, {}, nullptr, nullptr, 0, 0};
    png_set_error_fn(png, &job, pngFail, pngWarn);
    const int rc = pngDecodeInto(png, info, &job);
    png_destroy_read_struct(&png, &info, nullptr);
    std::free(job.rows);
    if (rc != 0) {
        std::free(job.pixels);
        if (rc == -1) setError("imageDecode: bad PNG: %s", job.message);
        return -1;
    }
    *out = NmeImage{int32_t(job.width), int32_t(job.height), job.pixels};
    return 0;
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
    uint32_t* pixels;
    uint32_t width, height;
};

int jpegDecodeInto(JpegJob* job, const uint8_t* bytes, size_t len) {
    if (setjmp(job->err.jump)) return -1;
    jpeg_mem_src(&job->cinfo, bytes, static_cast<unsigned long>(len));
    jpeg_read_header(&job->cinfo, TRUE);
    if (!sizeAllowed("a JPEG", job->cinfo.image_width, job->cinfo.image_height)) return -2;
    // A progressive file holds its whole coefficient set in memory; cap it, since the
    // library has no backing store and would otherwise grow with whatever the header says.
    job->cinfo.mem->max_memory_to_use = long(kMaxImageBytes);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    job->cinfo.out_color_space = JCS_EXT_BGRA;
#else
    job->cinfo.out_color_space = JCS_EXT_ARGB;
#endif
    jpeg_start_decompress(&job->cinfo);
    const uint32_t w = job->cinfo.output_width, h = job->cinfo.output_height;
    if (job->cinfo.output_components != 4 || !sizeAllowed("a JPEG", w, h)) {
        if (job->cinfo.output_components != 4)
            std::snprintf(job->err.message, sizeof job->err.message, "unexpected pixel layout");
        return job->cinfo.output_components != 4 ? -1 : -2;
    }
    job->width = w;
    job->height = h;
    job->pixels = static_cast<uint32_t*>(std::malloc(size_t(w) * size_t(h) * 4));
    if (!job->pixels) {
        std::snprintf(job->err.message, sizeof job->err.message, "out of memory");
        return -1;
    }
    while (job->cinfo.output_scanline < h) {
        JSAMPROW row = reinterpret_cast<JSAMPROW>(job->pixels + size_t(job->cinfo.output_scanline) * w);
        jpeg_read_scanlines(&job->cinfo, &row, 1);
    }
    jpeg_finish_decompress(&job->cinfo);
    return 0;
}

int decodeJpeg(const uint8_t* bytes, size_t len, NmeImage* out) {
    auto* job = static_cast<JpegJob*>(std::calloc(1, sizeof(JpegJob)));
    if (!job) {
        setError("imageDecode: out of memory");
        return -1;
    }
    job->cinfo.err = jpeg_std_error(&job->err.mgr);
    job->err.mgr.error_exit = jpegFail;
    job->err.mgr.emit_message = jpegMessage;
    int rc;
    if (setjmp(job->err.jump)) {
        rc = -1;
    } else {
        jpeg_create_decompress(&job->cinfo);
        rc = jpegDecodeInto(job, bytes, len);
    }
    jpeg_destroy_decompress(&job->cinfo);
    if (rc != 0) {
        std::free(job->pixels);
        if (rc == -1) setError("imageDecode: bad JPEG: %s", job->err.message);
        std::free(job);
        return -1;
    }
    *out = NmeImage{int32_t(job->width), int32_t(job->height), job->pixels};
    std::free(job);
    return 0;
}
#endif

}  // namespace

// [SECTION] Entry ---------------------------------------------------------------

int imageDecode(const uint8_t* bytes, size_t len, NmeImage* out) {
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
    if (len >= 8 && std::memcmp(bytes, kPng, 8) == 0) return decodePng(bytes, len, out);
    if (len >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) {
#if NME_HAVE_JPEG
        return decodeJpeg(bytes, len, out);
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
