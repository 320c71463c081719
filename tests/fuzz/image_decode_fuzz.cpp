// image_decode_fuzz.cpp: libFuzzer target for the native library's imageDecode: any bytes
// must give either a well-formed image or -1 with a message, never a crash, a read
// outside the input (ASan) or a leak of the half-decoded image.
#include <cstddef>
#include <cstdint>

#include "nme/native/nme_native.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const NmeNativeApi* api = nme_native_api(NME_NATIVE_ABI);
    NmeImage img{};
    if (api->imageDecode(data, size, nullptr, &img) == 0) {
        if (img.width <= 0 || img.height <= 0 || img.width > 16384 || img.height > 16384 ||
            !img.pixels)
            __builtin_trap();
        // Touch the first and last pixel so a short allocation shows under ASan.
        volatile uint32_t sink = img.pixels[0] ^
                                 img.pixels[size_t(img.width) * size_t(img.height) - 1];
        (void)sink;
        api->imageFree(&img);
    } else if (img.pixels || !api->lastError()[0]) {
        __builtin_trap();  // a failure must leave no image behind and say why
    }
    return 0;
}
