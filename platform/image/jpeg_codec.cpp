// JPEG through libjpeg-turbo, which converts straight to and from B, G, R, A bytes
// (JCS_EXT_BGRA). The library's default error handler ends the process, so errors jump
// back here instead; a damaged stream (a corrupt-data warning) is refused too, rather than
// decoded into grey filler.
#include <csetjmp>
#include <cstdio>  // before jpeglib.h, which uses FILE without including it
#include <cstdlib>

#include <jpeglib.h>

#include "platform/image/codecs.h"

namespace imgkit {

namespace {

constexpr int JPEG_QUALITY = 90;
// Progressive streams may repeat scans without end; real pictures use a dozen or so.
constexpr int MAX_SCANS = 256;

struct JpegErrors {
    jpeg_error_mgr manager;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void on_error(j_common_ptr info) {
    auto *errors = reinterpret_cast<JpegErrors *>(info->err);
    errors->manager.format_message(info, errors->message);
    longjmp(errors->jump, 1);
}

// Level -1 is a corrupt-data warning; higher levels are trace messages.
void on_message(j_common_ptr info, int level) {
    if (level < 0) {
        on_error(info);
    }
}

void on_progress(j_common_ptr info) {
    auto *decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->input_scan_number > MAX_SCANS) {
        auto *errors = reinterpret_cast<JpegErrors *>(info->err);
        snprintf(errors->message, sizeof errors->message, "too many scans");
        longjmp(errors->jump, 1);
    }
}

void set_error_handlers(JpegErrors *errors) {
    jpeg_std_error(&errors->manager);
    errors->manager.error_exit = on_error;
    errors->manager.emit_message = on_message;
    errors->message[0] = '\0';
}

}  // namespace

// No object with a destructor lives in the frames that longjmp crosses.
uint32_t *decode_jpeg(const uint8_t *data, size_t size, int *w, int *h, std::string *error) {
    jpeg_decompress_struct info;
    JpegErrors errors;
    jpeg_progress_mgr progress;
    uint32_t *volatile pixels = nullptr;
    info.err = &errors.manager;
    set_error_handlers(&errors);
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        std::free(pixels);
        *error = errors.message;
        return nullptr;
    }
    jpeg_create_decompress(&info);
    progress.progress_monitor = on_progress;
    info.progress = &progress;
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_EXT_BGRA;
    pixels = alloc_pixels(info.image_width, info.image_height, error);
    if (!pixels) {
        jpeg_destroy_decompress(&info);
        return nullptr;
    }
    jpeg_start_decompress(&info);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row =
            reinterpret_cast<JSAMPROW>(pixels + size_t(info.output_scanline) * info.output_width);
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    *w = int(info.output_width);
    *h = int(info.output_height);
    jpeg_destroy_decompress(&info);
    return pixels;
}

bool encode_jpeg(FILE *file, const uint32_t *pixels, int w, int h, std::string *error) {
    jpeg_compress_struct info;
    JpegErrors errors;
    info.err = &errors.manager;
    set_error_handlers(&errors);
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&info);
        *error = errors.message;
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = JDIMENSION(w);
    info.image_height = JDIMENSION(h);
    info.input_components = 4;
    info.in_color_space = JCS_EXT_BGRA;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, JPEG_QUALITY, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // libjpeg only reads the rows, but its row type is not const.
        JSAMPROW row = reinterpret_cast<JSAMPROW>(
            const_cast<uint32_t *>(pixels + size_t(info.next_scanline) * size_t(w)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

}  // namespace imgkit
