// Every loader of the image kit on arbitrary bytes: the format is recognised by content, so
// one entry reaches all of them. A decoded picture is read whole, so a size that does not
// match the allocation shows up under AddressSanitizer.
#include <cstddef>
#include <cstdint>

#include "platform/image/image_kit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    int w = 0, h = 0;
    uint32_t *pixels = imgkit::load_image_memory(data, size, &w, &h);
    if (pixels) {
        volatile uint32_t sink = 0;
        for (size_t i = 0; i < size_t(w) * size_t(h); ++i) {
            sink = sink + pixels[i];
        }
        imgkit::free_image(pixels);
    }
    return 0;
}
