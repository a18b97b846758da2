// The image kit: round trips per format, small hand-made files for the paths our own saver
// never writes, and damaged or lying files that must fail cleanly.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/image/image_kit.h"
#include "tests/image/test_files.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Prefixes each file name with the running case's name, so cases that share one working directory
// never overwrite each other's files; for example "narrow.rgbe" becomes
// "ImageKit_NarrowRgbeIsWrittenFlatAndLoadsBack_narrow.rgbe".
std::string local_file(const std::string &name) {
    return current_test_name() + "_" + name;
}

// Copies only the characters, with no terminating zero, so a header built from text holds exactly
// the bytes written in the literal.
Bytes text_bytes(const std::string &text) {
    return Bytes(text.begin(), text.end());
}

// A loaded picture, freed by the kit.
struct Loaded {
    // Stays null when loading fails; w and h start at -1, so a failed load that leaves them
    // untouched shows up as a size mismatch.
    uint32_t *pixels = nullptr;
    int w = -1, h = -1;
    std::string error;

    // Loads straight from the in-memory buffer, so the truncation and damage tests never touch the
    // disk; the kit fills w, h and error through the pointers.
    explicit Loaded(const Bytes &bytes) {
        pixels = imgkit::load_image_memory(bytes.data(), bytes.size(), &w, &h, &error);
    }
    // The array comes from the kit's loader, so it goes back through the kit's own free function.
    ~Loaded() { imgkit::free_image(pixels); }
    // Copies w * h pixels from the loaded array; the tests call it only after asserting that
    // pixels is not null.
    std::vector<uint32_t> all() const { return std::vector<uint32_t>(pixels, pixels + w * h); }
};

// Every colour channel at most `tolerance` apart; alpha compared exactly.
::testing::AssertionResult near_pixels(const std::vector<uint32_t> &got,
                                       const std::vector<uint32_t> &want, int tolerance) {
    // The size check comes first, so the loop below can index both vectors with the same i.
    if (got.size() != want.size()) {
        return ::testing::AssertionFailure() << "size " << got.size() << " != " << want.size();
    }
    for (size_t i = 0; i < got.size(); ++i) {
        // Shifts 0, 8 and 16 select blue, green and red, and shift 24 selects alpha, which gets a
        // tolerance of 0. For example, 0xff12345a against 0xff123456 differs by 4 in blue and
        // passes with a tolerance of 4.
        for (int shift = 0; shift < 32; shift += 8) {
            int a = (got[i] >> shift) & 0xff, b = (want[i] >> shift) & 0xff;
            if (abs(a - b) > (shift == 24 ? 0 : tolerance)) {
                return ::testing::AssertionFailure()
                       << "pixel " << i << ": " << std::hex << got[i] << " != " << want[i];
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// 13 x 5 (odd, past the 8-pixel run-length minimum of RGBE): varied colours and alphas,
// a flat row for runs, and a smooth gradient that JPEG keeps close.
std::vector<uint32_t> test_picture(bool opaque, bool smooth) {
    // 13 x 5 gives 65 pixels, the count the round-trip test copies back.
    const int w = 13, h = 5;
    std::vector<uint32_t> p(w * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // With alpha, x = 0 gives 255 and x = 12 gives 51, so alpha falls in steps of 17 and
            // is never zero.
            uint32_t r, g, b, a = opaque ? 0xff : uint32_t(255 - 17 * x);
            if (smooth) {
                // Red runs from 40 to 160 and green from 60 to 140, while blue stays flat;
                // neighbouring pixels differ by small steps only.
                r = 40 + 10 * x, g = 60 + 20 * y, b = 128;
            } else if (y == 2) {
                r = 0x12, g = 0x34, b = 0x56;
            } else {
                // The masks keep each channel within 0..255; for example, x = 12 and y = 4 give
                // red (444 + 44) & 0xff = 232.
                r = (x * 37 + y * 11) & 0xff, g = (x * 5 + y * 71) & 0xff, b = (x * y * 29) & 0xff;
            }
            // Alpha goes in the top byte and blue in the bottom one, matching the shifts
            // near_pixels uses.
            p[y * w + x] = a << 24 | r << 16 | g << 8 | b;
        }
    }
    return p;
}

// keeps_alpha false makes the test picture opaque, because that format does not store alpha;
// tolerance is the per-channel slack for lossy formats.
struct RoundTrip {
    const char *suffix;
    int format;
    bool keeps_alpha;
    bool smooth;
    int tolerance;
};

// gtest prints a parameter with this function in failure messages, so a failing case shows just
// its suffix.
void PrintTo(const RoundTrip &c, std::ostream *out) {
    *out << c.suffix;
}

class ImageKitRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(ImageKitRoundTrip, SavedPictureLoadsBack) {
    const RoundTrip &c = GetParam();
    std::vector<uint32_t> picture = test_picture(!c.keeps_alpha, c.smooth);
    // Once by explicit code, once by the name's suffix.
    for (int format : {c.format, int(imgkit::FORMAT_AUTO)}) {
        std::string path = local_file(std::to_string(format) + c.suffix);
        ASSERT_EQ(imgkit::save_image(path.c_str(), picture.data(), 13, 5, format), 0);
        Bytes bytes = read_file(path);
        // Detection by content must give the case's own format in both passes, which shows that
        // FORMAT_AUTO chose it from the suffix.
        EXPECT_EQ(imgkit::detect_format(bytes.data(), bytes.size()), c.format);
        int w = 0, h = 0;
        uint32_t *pixels = imgkit::load_image(path.c_str(), &w, &h);
        ASSERT_NE(pixels, nullptr);
        ASSERT_EQ(w, 13);
        ASSERT_EQ(h, 5);
        EXPECT_TRUE(near_pixels(std::vector<uint32_t>(pixels, pixels + 65), picture, c.tolerance));
        imgkit::free_image(pixels);
    }
}

// The name generator drops the leading dot (".png" becomes "png"), because gtest does not accept
// '.' in a parameter name.
INSTANTIATE_TEST_SUITE_P(Formats, ImageKitRoundTrip,
                         ::testing::Values(RoundTrip{".png", imgkit::FORMAT_PNG, true, false, 0},
                                           RoundTrip{".tga", imgkit::FORMAT_TGA, true, false, 0},
                                           RoundTrip{".ppm", imgkit::FORMAT_PPM, false, false, 0},
                                           RoundTrip{".jpg", imgkit::FORMAT_JPEG, false, true, 12},
                                           RoundTrip{".rgbe", imgkit::FORMAT_RGBE, false, false,
                                                     2}),
                         [](const auto &info) { return std::string(info.param.suffix + 1); });

// Narrower than 8 pixels, RGBE scanlines are written flat.
TEST(ImageKit, NarrowRgbeIsWrittenFlatAndLoadsBack) {
    const uint32_t picture[6] = {0xffff0000, 0xff00ff00, 0xff0000ff,
                                 0xffffffff, 0xff000000, 0xff808080};
    std::string path = local_file("narrow.rgbe");
    ASSERT_EQ(imgkit::save_image(path.c_str(), picture, 3, 2, imgkit::FORMAT_AUTO), 0);
    Bytes bytes = read_file(path);
    // The size check leaves room for exactly 4 bytes per pixel after this header, 6 * 4 = 24, so
    // no scanline was run-length encoded.
    const std::string header = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 3\n";
    ASSERT_EQ(bytes.size(), header.size() + 6 * 4);
    Loaded got(bytes);
    ASSERT_NE(got.pixels, nullptr) << got.error;
    // A tolerance of 1 absorbs RGBE's rounding of the three colours to a shared exponent.
    EXPECT_TRUE(near_pixels(got.all(), std::vector<uint32_t>(picture, picture + 6), 1));
}

// The content decides, not the name.
TEST(ImageKit, FormatIsDetectedByContent) {
    // The first pixel's 0x80 alpha and the exact comparison show that the file was read as the PNG
    // it holds, not as the TGA its name suggests.
    const uint32_t picture[2] = {0x80112233, 0xff445566};
    std::string path = local_file("really_a_png.tga");
    ASSERT_EQ(imgkit::save_image(path.c_str(), picture, 2, 1, imgkit::FORMAT_PNG), 0);
    int w, h;
    uint32_t *pixels = imgkit::load_image(path.c_str(), &w, &h);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(pixels[0], 0x80112233u);
    EXPECT_EQ(pixels[1], 0xff445566u);
    imgkit::free_image(pixels);
}

// name feeds SCOPED_TRACE; w, h and want are the exact expected result; optional_tail lets the
// truncation test skip cuts that would still leave a valid file.
struct Fixture {
    const char *name;
    Bytes bytes;
    int w, h;
    std::vector<uint32_t> want;
    // Trailing bytes without which the file still holds a whole picture.
    size_t optional_tail = 0;
};

// Builds the 18-byte TGA header with no colour map and a zero origin; width and height are stored
// little-endian. In the descriptor, bit 0x20 selects a top-left origin and the low four bits count
// alpha bits; for example, 0x28 means top-left with 8 alpha bits.
Bytes tga_header(int type, int w, int h, int depth, int descriptor, int id_length = 0) {
    return {uint8_t(id_length),
            0,
            uint8_t(type),
            0,
            0,
            0,
            0,
            0,
            0,
            0,
            0,
            0,
            uint8_t(w),
            uint8_t(w >> 8),
            uint8_t(h),
            uint8_t(h >> 8),
            uint8_t(depth),
            uint8_t(descriptor)};
}

// a is taken by value, so chained concatenations such as header + id + pixels leave their operands
// untouched.
Bytes operator+(Bytes a, const Bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Colours in the kit's ARGB order, all fully opaque.
const uint32_t RED = 0xffff0000, GREEN = 0xff00ff00, BLUE = 0xff0000ff, WHITE = 0xffffffff;
// Two pixels and a run of four that starts at the end of the first row and fills the
// second: B, G, R, A bytes.
const Bytes tga_rle_stream = {0x01, 0x00, 0x00, 0xff, 0xff, 0x00, 0xff,
                              0x00, 0x80, 0x83, 0xff, 0x00, 0x00, 0x40};
// P0 and P1 are the stream's two single pixels and Q is its repeated one, in the order the
// top-left fixture lists them.
const uint32_t P0 = 0xffff0000, P1 = 0x8000ff00, Q = 0x400000ff;
// The comment line checks that the header reader skips lines it does not know; the blank line ends
// the header before the size line.
const std::string rgbe_header = "#?RADIANCE\n# made by hand\nFORMAT=32-bit_rle_rgbe\n\n";

// 5 x 3, 16 bits per channel with alpha, Adam7-interlaced; each sample's low byte repeats
// its high byte, so the 8-bit picture is exact.
const Bytes png_16bit_interlaced = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x03, 0x10, 0x06, 0x00, 0x00, 0x01, 0x7c, 0xa1, 0x29,
    0x2d, 0x00, 0x00, 0x00, 0x62, 0x49, 0x44, 0x41, 0x54, 0x08, 0xd7, 0x75, 0xc5, 0x31, 0x0d, 0x85,
    0x40, 0x10, 0x45, 0xd1, 0x37, 0xc3, 0xcf, 0xd4, 0x2b, 0x61, 0xa4, 0x20, 0x01, 0x49, 0x24, 0x24,
    0x54, 0x08, 0xc1, 0x03, 0x26, 0x10, 0xb0, 0xac, 0x84, 0xa5, 0xa4, 0xbc, 0xbf, 0xa2, 0xe4, 0x34,
    0x47, 0xd2, 0x3c, 0x03, 0x68, 0x1c, 0xb7, 0x0d, 0x8e, 0x43, 0x99, 0xeb, 0x0a, 0xd7, 0x65, 0xee,
    0xe7, 0x09, 0x90, 0x19, 0x51, 0x6b, 0x6b, 0xef, 0x56, 0xca, 0xb2, 0x40, 0xef, 0x99, 0x11, 0x52,
    0x6b, 0x3f, 0xf7, 0x69, 0xea, 0x5d, 0x72, 0x8f, 0xa8, 0x55, 0x32, 0xb3, 0x7d, 0x07, 0x28, 0x65,
    0x18, 0x9e, 0xe7, 0xbe, 0xbf, 0xfe, 0x03, 0x63, 0x23, 0x3c, 0x9a, 0x99, 0xf9, 0x3e, 0x42, 0x00,
    0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// With a bottom-left origin, the first stored row is the bottom one, so the bottom-left RLE case
// lists the same stream with its rows swapped: Q Q Q on top. With descriptor 0x21 the 16-bit case
// uses bit 15 as alpha, so the first pixel gets alpha 0. The PNG case's optional tail of 12 is its
// closing chunk.
std::vector<Fixture> good_fixtures() {
    return {
        {"tga bottom-left origin with an id field",
         tga_header(2, 2, 2, 24, 0, 3) + Bytes{'i', 'd', '!'} +
             Bytes{0xff, 0, 0, 0, 0xff, 0, /*top:*/ 0, 0, 0xff, 0xff, 0xff, 0xff},
         2,
         2,
         {RED, WHITE, BLUE, GREEN}},
        {"tga rle run across rows, top-left",
         tga_header(10, 3, 2, 32, 0x28) + tga_rle_stream,
         3,
         2,
         {P0, P1, Q, Q, Q, Q}},
        {"tga rle run across rows, bottom-left",
         tga_header(10, 3, 2, 32, 0x08) + tga_rle_stream,
         3,
         2,
         {Q, Q, Q, P0, P1, Q}},
        {"tga 16-bit with an alpha bit",
         tga_header(2, 2, 1, 16, 0x21) + Bytes{0x00, 0x7c, 0xe0, 0x83},
         2,
         1,
         {0x00ff0000, 0xff00ff00}},
        // No alpha bits in the header: bit 15 is no alpha, and every pixel is opaque.
        {"tga 16-bit without alpha bits",
         tga_header(2, 2, 1, 16, 0x20) + Bytes{0x00, 0x7c, 0xe0, 0x83},
         2,
         1,
         {0xffff0000, 0xff00ff00}},
        {"tga grey rle",
         tga_header(11, 3, 1, 8, 0x20) + Bytes{0x82, 0x7f},
         3,
         1,
         {0xff7f7f7f, 0xff7f7f7f, 0xff7f7f7f}},
        {"ppm comments and maxval 65535",
         text_bytes("P6\n# comment\n2 1 # trailing\n# another\n65535\n") +
             Bytes{0xff, 0xff, 0, 0, 0x80, 0x00, 0, 0, 0xff, 0xff, 0x01, 0x01},
         2,
         1,
         {0xffff0080, 0xff00ff01}},
        {"ppm plain",
         // Cut one digit short, the last sample is a smaller number.
         text_bytes("P3 2 1 15\n15 0 7 # comment\n 0 15 15\n"),
         2,
         1,
         {0xffff0077, 0xff00ffff},
         3},
        {"pgm binary",
         text_bytes("P5 2 1 255\n") + Bytes{0x10, 0xf0},
         2,
         1,
         {0xff101010, 0xfff0f0f0}},
        {"rgbe flat",
         text_bytes(rgbe_header + "-Y 2 +X 1\n") + Bytes{255, 127, 0, 128, 0, 0, 0, 0},
         1,
         2,
         {0xffff7f00, 0xff000000}},
        {"rgbe flat bottom-up",
         text_bytes(rgbe_header + "+Y 2 +X 1\n") + Bytes{255, 127, 0, 128, 0, 0, 0, 0},
         1,
         2,
         {0xff000000, 0xffff7f00}},
        {"rgbe rle",
         text_bytes(rgbe_header + "-Y 1 +X 8\n") + Bytes{2, 2, 0, 8} + Bytes{136, 255} +
             Bytes{8, 0, 127, 0, 127, 0, 127, 0, 127} + Bytes{133, 0, 3, 255, 255, 255} +
             Bytes{136, 128},
         8,
         1,
         {0xffff0000, 0xffff7f00, 0xffff0000, 0xffff7f00, 0xffff0000, 0xffff7fff, 0xffff00ff,
          0xffff7fff}},
        {"png 16-bit interlaced",
         png_16bit_interlaced,
         5,
         3,
         {0xff0080ff, 0xee1083ff, 0xdd2086ff, 0xcc3089ff, 0xbb408cff, 0xff01a8ff, 0xee11abf6,
          0xdd21aeed, 0xcc31b1e4, 0xbb41b4db, 0xff02d0ff, 0xee12d3ed, 0xdd22d6db, 0xcc32d9c9,
          0xbb42dcb7},
         12},
    };
}

// Every hand-made file must give exactly the expected pixels (tolerance 0), and SCOPED_TRACE names
// the fixture that failed.
TEST(ImageKit, HandMadeFilesLoad) {
    for (const Fixture &f : good_fixtures()) {
        SCOPED_TRACE(f.name);
        Loaded got(f.bytes);
        ASSERT_NE(got.pixels, nullptr) << got.error;
        ASSERT_EQ(got.w, f.w);
        ASSERT_EQ(got.h, f.h);
        EXPECT_TRUE(near_pixels(got.all(), f.want, 0));
    }
}

// Every cut of a valid file fails cleanly: no read past the data (ASan), no picture.
TEST(ImageKit, TruncatedFilesFail) {
    std::vector<uint32_t> picture = test_picture(false, false);
    std::vector<std::pair<Bytes, size_t>> files;
    for (const char *suffix : {".png", ".jpg", ".tga", ".ppm", ".rgbe"}) {
        std::string path = local_file(std::string("whole") + suffix);
        // Code 0 with a suffixed name; the refusal cases show that an unknown suffix then fails,
        // so the suffix picks the format.
        ASSERT_EQ(imgkit::save_image(path.c_str(), picture.data(), 13, 5, 0), 0);
        // A PNG's closing chunk (12 bytes) follows the complete pixel data.
        files.emplace_back(read_file(path), strcmp(suffix, ".png") == 0 ? 12 : 0);
    }
    for (const Fixture &f : good_fixtures()) {
        files.emplace_back(f.bytes, f.optional_tail);
    }
    for (const auto &[file, optional_tail] : files) {
        // Tests every prefix from empty up to size - optional_tail - 1 bytes; for a PNG of N
        // bytes, that is cuts 0 through N - 13.
        for (size_t cut = 0; cut + optional_tail < file.size(); ++cut) {
            // A fresh vector of exactly cut bytes, so any read past its end falls outside the
            // allocation, where ASan reports it.
            Bytes part(file.begin(), file.begin() + cut);
            Loaded got(part);
            EXPECT_EQ(got.pixels, nullptr) << "cut at " << cut << " of " << file.size();
            // Failing is not enough: each failure must also set a message.
            EXPECT_FALSE(got.error.empty());
        }
    }
}

// A PNG whose header chunk says w x h, with a valid checksum.
Bytes png_with_size(uint32_t w, uint32_t h) {
    // Starts from a real 1 x 1 PNG, so every field except the size is valid.
    const uint32_t picture[1] = {0xff000000};
    std::string path = local_file("lie.png");
    EXPECT_EQ(imgkit::save_image(path.c_str(), picture, 1, 1, imgkit::FORMAT_PNG), 0);
    Bytes png = read_file(path);
    // Signature (8), chunk length (4), "IHDR" at 12, width at 16, height at 20, CRC at 29.
    for (int i = 0; i < 4; ++i) {
        // PNG stores integers big-endian, hence the shift of 24 for the first byte.
        png[16 + i] = uint8_t(w >> (24 - 8 * i));
        png[20 + i] = uint8_t(h >> (24 - 8 * i));
    }
    // The CRC covers the chunk type and its 13 data bytes, 17 bytes from offset 12, and is stored
    // at 12 + 17 = 29; recomputing it makes the loader reject the file for its size, not for a bad
    // checksum.
    uint32_t crc = uint32_t(crc32(0, png.data() + 12, 17));
    for (int i = 0; i < 4; ++i) {
        png[29 + i] = uint8_t(crc >> (24 - 8 * i));
    }
    return png;
}

// A JPEG whose frame header says w x h.
Bytes jpeg_with_size(int w, int h) {
    const uint32_t picture[1] = {0xff000000};
    std::string path = local_file("lie.jpg");
    EXPECT_EQ(imgkit::save_image(path.c_str(), picture, 1, 1, imgkit::FORMAT_JPEG), 0);
    Bytes jpeg = read_file(path);
    // Looks for the 0xFF 0xC0 frame marker; i + 9 < size keeps the writes up to i + 8 inside the
    // buffer.
    for (size_t i = 0; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xff && jpeg[i + 1] == 0xc0) {
            // Marker, length (2), precision (1), height (2), width (2).
            jpeg[i + 5] = uint8_t(h >> 8), jpeg[i + 6] = uint8_t(h);
            jpeg[i + 7] = uint8_t(w >> 8), jpeg[i + 8] = uint8_t(w);
            return jpeg;
        }
    }
    // No 0xC0 frame marker was found, so the case reports a failure instead of returning a file
    // with its size unchanged.
    ADD_FAILURE() << "no frame header";
    return jpeg;
}

// Damaged or lying files: each fails with a reason, and none makes the loader allocate
// what its header claims.
TEST(ImageKit, BadFilesFail) {
    // The lying-size cases give small bodies under large headers, so loading fails if it allocates
    // only after checking the data. In "rgbe run past the scanline", the byte 140 asks for a run
    // of 140 - 128 = 12 in an 8-pixel line; in the width mismatch, the scanline marker gives 9
    // where the header gives 8. With maxval 300, PPM samples take two bytes, and 0x012d = 301.
    const struct {
        const char *name;
        Bytes bytes;
    } cases[] = {
        {"empty", {}},
        {"unknown format", text_bytes("hello, world")},
        {"png larger than the cap", png_with_size(65536, 65536)},
        {"png of width 0", png_with_size(0, 1)},
        {"jpeg larger than the cap", jpeg_with_size(65535, 65535)},
        {"tga run past the end", tga_header(10, 2, 1, 24, 0x20) + Bytes{0x82, 1, 2, 3}},
        {"tga raw packet past the end",
         tga_header(10, 2, 1, 24, 0x20) + Bytes{0x02, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"tga lying size", tga_header(2, 65535, 65535, 24, 0x20) + Bytes(64, 0)},
        {"tga rle lying size", tga_header(10, 65535, 65535, 32, 0x20) + Bytes{0xff, 1, 2, 3, 4}},
        {"tga colour-mapped", tga_header(1, 1, 1, 8, 0x20) + Bytes{0}},
        {"tga grey of 24 bits", tga_header(3, 1, 1, 24, 0x20) + Bytes{0, 0, 0}},
        {"ppm lying size", text_bytes("P6 16384 16384 255\n") + Bytes(64, 0)},
        {"ppm larger than the cap", text_bytes("P6 16385 16384 255\n") + Bytes(64, 0)},
        {"ppm huge number", text_bytes("P6 99999999999999999999 1 255\n") + Bytes(64, 0)},
        {"ppm width 0", text_bytes("P6 0 1 255\n") + Bytes(64, 0)},
        {"ppm maxval 0", text_bytes("P6 1 1 0\n") + Bytes(64, 0)},
        {"ppm maxval 65536", text_bytes("P6 1 1 65536\n") + Bytes(64, 0)},
        {"ppm sample above maxval", text_bytes("P3 1 1 15\n16 0 0\n")},
        {"ppm binary sample above maxval",
         text_bytes("P6 1 1 300\n") + Bytes{0x01, 0x2d, 0, 0, 0, 0}},
        {"ppm no blank after maxval", text_bytes("P6 1 1 255")},
        {"rgbe no blank line",
         text_bytes("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n-Y 1 +X 1\n") + Bytes{1, 1, 1, 128}},
        {"rgbe xyze",
         text_bytes("#?RADIANCE\nFORMAT=32-bit_rle_xyze\n\n-Y 1 +X 1\n") + Bytes{1, 1, 1, 128}},
        {"rgbe column-major", text_bytes(rgbe_header + "+X 1 -Y 1\n") + Bytes{1, 1, 1, 128}},
        {"rgbe lying size", text_bytes(rgbe_header + "-Y 16384 +X 16384\n") + Bytes(64, 0)},
        {"rgbe zero count", text_bytes(rgbe_header + "-Y 1 +X 8\n") +
                                Bytes{2, 2, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"rgbe run past the scanline",
         text_bytes(rgbe_header + "-Y 2 +X 8\n") + Bytes{2, 2, 0, 8, 136 + 4, 0} + Bytes(40, 136)},
        {"rgbe scanline width mismatch",
         text_bytes(rgbe_header + "-Y 1 +X 8\n") + Bytes{2, 2, 0, 9} + Bytes(40, 136)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Loaded got(c.bytes);
        EXPECT_EQ(got.pixels, nullptr);
        EXPECT_FALSE(got.error.empty());
    }
}

// The missing file's name must show up on stderr, so the message says which file could not be
// read.
TEST(ImageKit, LoadReportsMissingFile) {
    int w, h;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(imgkit::load_image(local_file("missing.png").c_str(), &w, &h), nullptr);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("missing.png"), std::string::npos);
}

// Codes 1, 3 and 6 follow the table below, where 1 is PNG, 3 is TGA and 5 is RGBE; 6 and -1 fall
// outside it.
TEST(ImageKit, SaveRefusals) {
    const uint32_t picture[1] = {0xff000000};
    const struct {
        const char *name;
        std::string path;
        const uint32_t *pixels;
        int w, h, format;
    } cases[] = {
        {"unknown suffix", local_file("a.bmp"), picture, 1, 1, 0},
        {"no suffix", local_file("plain"), picture, 1, 1, 0},
        {"code past RGBE", local_file("a.png"), picture, 1, 1, 6},
        {"negative code", local_file("a.png"), picture, 1, 1, -1},
        {"no pixels", local_file("a.png"), nullptr, 1, 1, 1},
        {"zero width", local_file("a.png"), picture, 0, 1, 1},
        {"missing folder", "no/such/folder/a.png", picture, 1, 1, 1},
        {"tga too wide", local_file("a.tga"), picture, 70000, 1, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(imgkit::save_image(c.path.c_str(), c.pixels, c.w, c.h, c.format), -1);
        EXPECT_NE(::testing::internal::GetCapturedStderr(), "");
        // A refused save leaves no file behind.
        EXPECT_TRUE(read_file(c.path).empty());
    }
}

// Only the part after the last dot of the last path component counts: "dir.tga/file" and "png"
// give 0, and ".hdr" selects RGBE just as ".rgbe" does.
TEST(ImageKit, FormatFromNameUsesTheLastSuffixInAnyCase) {
    const struct {
        const char *name;
        int format;
    } cases[] = {
        {"a.PNG", 1},  {"a.png.bak", 0}, {"a.bak.png", 1}, {"dir.tga/file", 0},
        {"a.JpEg", 2}, {"a.jpg", 2},     {"b.tga", 3},     {"c.ppm", 4},
        {"d.rgbe", 5}, {"e.hdr", 5},     {"png", 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(imgkit::format_from_name(c.name), c.format) << c.name;
    }
}

}  // namespace
