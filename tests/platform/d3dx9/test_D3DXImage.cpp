// Image decoding (BMP and bitmap-resource DIBs of every depth, DDS with DXT mips, the stb
// formats), BMP writing read back by stb_image, and bad files failing with D3DX's codes.
#include "platform/d3dx9/D3DXInternal.h"
#include "tests/platform/d3dx9/ImageFixtures.h"

#include <gtest/gtest.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include <string>

using namespace zyn::d3dx;
using namespace fixtures;

namespace {

std::vector<D3DCOLOR> Pixels(Image& image, size_t level = 0)
{
    SurfaceView v = image.View(level);
    std::vector<Color> colors;
    EXPECT_EQ(ReadPixels(v, RECT{0, 0, static_cast<LONG>(v.width), static_cast<LONG>(v.height)}, colors), S_OK);
    std::vector<D3DCOLOR> out;
    for (const Color& c : colors)
        out.push_back(PackArgb(c));
    return out;
}

void Append(void* ctx, void* data, int size)
{
    auto* v = static_cast<std::vector<uint8_t>*>(ctx);
    v->insert(v->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

struct DecodeCase {
    std::string name;
    std::vector<uint8_t> file;
    D3DFORMAT format;
    D3DXIMAGE_FILEFORMAT fileFormat;
    UINT width, height;
    std::vector<D3DCOLOR> pixels;  // top-down, row-major
};

std::vector<DecodeCase> BitmapCases()
{
    std::vector<DecodeCase> cases;
    // 1 bit, headerless as in a bitmap resource, bottom-up: the second file row is the top row.
    {
        Dib d;
        d.width = 10;
        d.height = 2;
        d.bpp = 1;
        d.palette = {0x000000, 0xFFFFFF};
        d.rows = {{0b11000000, 0b01000000}, {0b10101010, 0b10000000}};
        std::vector<D3DCOLOR> px;
        const int top[10] = {1, 0, 1, 0, 1, 0, 1, 0, 1, 0}, bottom[10] = {1, 1, 0, 0, 0, 0, 0, 0, 0, 1};
        for (int v : top)
            px.push_back(v ? 0xFFFFFFFFu : 0xFF000000u);
        for (int v : bottom)
            px.push_back(v ? 0xFFFFFFFFu : 0xFF000000u);
        cases.push_back({"1-bit DIB", PackedDib(d), D3DFMT_P8, D3DXIFF_DIB, 10, 2, px});
    }
    {
        Dib d;
        d.width = 3;
        d.height = 1;
        d.bpp = 4;
        d.palette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
        d.rows = {{0x12, 0x30}};
        cases.push_back({"4-bit BMP", BmpFile(d), D3DFMT_P8, D3DXIFF_BMP, 3, 1, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF}});
    }
    {
        Dib d;
        d.width = 2;
        d.height = -2;  // top-down
        d.bpp = 8;
        d.palette = {0x102030, 0x405060, 0x708090};
        d.rows = {{0, 1}, {2, 0}};
        cases.push_back({"8-bit top-down BMP",
                         BmpFile(d),
                         D3DFMT_P8,
                         D3DXIFF_BMP,
                         2,
                         2,
                         {0xFF102030, 0xFF405060, 0xFF708090, 0xFF102030}});
    }
    {
        Dib d;
        d.width = 2;
        d.height = 1;
        d.bpp = 16;
        d.compression = 3;
        d.masks = {0xF800, 0x07E0, 0x001F};
        d.rows = {{0x00, 0xF8, 0x1F, 0x00}};  // pure red, pure blue
        cases.push_back({"16-bit 565 BMP", BmpFile(d), D3DFMT_R5G6B5, D3DXIFF_BMP, 2, 1, {0xFFFF0000, 0xFF0000FF}});
    }
    {
        Dib d;
        d.width = 1;
        d.height = 1;
        d.bpp = 16;
        d.rows = {{0xE0, 0x03}};  // 555 green
        cases.push_back({"16-bit 555 BMP", BmpFile(d), D3DFMT_X1R5G5B5, D3DXIFF_BMP, 1, 1, {0xFF00FF00}});
    }
    {
        Dib d;
        d.width = 2;
        d.height = 2;
        d.bpp = 24;
        d.rows = {{0x01, 0x02, 0x03, 0x04, 0x05, 0x06},
                  {0x10, 0x20, 0x30, 0x40, 0x50, 0x60}};  // B,G,R; bottom row first
        cases.push_back({"24-bit BMP",
                         BmpFile(d),
                         D3DFMT_R8G8B8,
                         D3DXIFF_BMP,
                         2,
                         2,
                         {0xFF302010, 0xFF605040, 0xFF030201, 0xFF060504}});
    }
    {
        Dib d;
        d.width = 1;
        d.height = 1;
        d.bpp = 32;
        d.rows = {{0x33, 0x22, 0x11, 0x00}};
        cases.push_back({"32-bit BMP", BmpFile(d), D3DFMT_X8R8G8B8, D3DXIFF_BMP, 1, 1, {0xFF112233}});
    }
    {
        Dib d;  // 32 bits with an alpha mask
        d.width = 1;
        d.height = 1;
        d.bpp = 32;
        d.compression = 3;
        d.masks = {0x000000FF, 0x0000FF00, 0x00FF0000};  // R in the low byte: expanded
        d.rows = {{0x11, 0x22, 0x33, 0x00}};
        cases.push_back({"32-bit BGR bit fields", BmpFile(d), D3DFMT_X8R8G8B8, D3DXIFF_BMP, 1, 1, {0xFF112233}});
    }
    return cases;
}

TEST(D3DXImage, DecodesBitmapsOfEveryDepth)
{
    for (DecodeCase& c : BitmapCases()) {
        SCOPED_TRACE(c.name);
        D3DXIMAGE_INFO info{};
        ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(c.file.data(), static_cast<UINT>(c.file.size()), &info), S_OK);
        EXPECT_EQ(info.Width, c.width);
        EXPECT_EQ(info.Height, c.height);
        EXPECT_EQ(info.Depth, 1u);
        EXPECT_EQ(info.MipLevels, 1u);
        EXPECT_EQ(info.Format, c.format);
        EXPECT_EQ(info.ResourceType, D3DRTYPE_TEXTURE);
        EXPECT_EQ(info.ImageFileFormat, c.fileFormat);
        Image image;
        ASSERT_EQ(DecodeImage(c.file.data(), c.file.size(), nullptr, &image), S_OK);
        EXPECT_EQ(Pixels(image), c.pixels);
    }
}

TEST(D3DXImage, DdsWithDxtMipLevels)
{
    // DXT1 8x8, four levels: red, blue (index 1 = c1), then two green levels.
    std::vector<uint8_t> dxt1 = DdsHeader(8, 8, 4, MAKEFOURCC('D', 'X', 'T', '1'));
    for (int i = 0; i < 4; ++i)
        Dxt1Solid(dxt1, 0xF800, 0x0000, 0x00000000);
    Dxt1Solid(dxt1, 0xFFFF, 0x001F, 0x55555555);
    Dxt1Solid(dxt1, 0x07E0, 0x0000, 0);
    Dxt1Solid(dxt1, 0x07E0, 0x0000, 0);
    D3DXIMAGE_INFO info{};
    ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(dxt1.data(), static_cast<UINT>(dxt1.size()), &info), S_OK);
    EXPECT_EQ(info.Format, D3DFMT_DXT1);
    EXPECT_EQ(info.MipLevels, 4u);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_DDS);
    Image image;
    ASSERT_EQ(DecodeImage(dxt1.data(), dxt1.size(), nullptr, &image), S_OK);
    ASSERT_EQ(image.levels.size(), 4u);
    EXPECT_EQ(image.levels[3].width, 1u);
    EXPECT_EQ(image.levels[3].bytes.size(), 8u);  // a 1x1 level is one whole block
    EXPECT_EQ(Pixels(image, 0), std::vector<D3DCOLOR>(64, 0xFFFF0000));
    EXPECT_EQ(Pixels(image, 1), std::vector<D3DCOLOR>(16, 0xFF0000FF));
    EXPECT_EQ(Pixels(image, 2), std::vector<D3DCOLOR>(4, 0xFF00FF00));
    EXPECT_EQ(Pixels(image, 3), std::vector<D3DCOLOR>(1, 0xFF00FF00));

    // DXT5 4x4, two levels. Level 0: alpha 0 everywhere (index 1 = a1), colour red.
    // Level 1: alpha 255 (index 0), colour index 2 = (2 c0 + c1) / 3 of blue and red.
    std::vector<uint8_t> dxt5 = DdsHeader(4, 4, 2, MAKEFOURCC('D', 'X', 'T', '5'));
    const uint8_t alphaOnes[6] = {0x49, 0x92, 0x24, 0x49, 0x92, 0x24};  // sixteen 3-bit 1s
    dxt5.push_back(255);
    dxt5.push_back(0);
    dxt5.insert(dxt5.end(), alphaOnes, alphaOnes + 6);
    Dxt1Solid(dxt5, 0xF800, 0x0000, 0);
    dxt5.push_back(255);
    dxt5.push_back(0);
    for (int i = 0; i < 6; ++i)
        dxt5.push_back(0);
    Dxt1Solid(dxt5, 0x001F, 0xF800, 0xAAAAAAAA);
    Image five;
    ASSERT_EQ(DecodeImage(dxt5.data(), dxt5.size(), &info, &five), S_OK);
    EXPECT_EQ(info.Format, D3DFMT_DXT5);
    EXPECT_EQ(info.MipLevels, 2u);
    EXPECT_EQ(Pixels(five, 0), std::vector<D3DCOLOR>(16, 0x00FF0000));
    EXPECT_EQ(Pixels(five, 1), std::vector<D3DCOLOR>(4, 0xFF5500AA));

    // Uncompressed A8R8G8B8 by masks.
    std::vector<uint8_t> argb = DdsHeader(1, 1, 1, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u);
    Put32(argb, 0x80112233);
    Image plain;
    ASSERT_EQ(DecodeImage(argb.data(), argb.size(), &info, &plain), S_OK);
    EXPECT_EQ(info.Format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(Pixels(plain), std::vector<D3DCOLOR>{0x80112233});
}

TEST(D3DXImage, StbFormats)
{
    const uint8_t rgba[2 * 2 * 4] = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 255, 255, 255, 255, 0};
    const uint8_t rgb[2 * 2 * 3] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30};
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        D3DXIMAGE_FILEFORMAT ff;
        D3DFORMAT format;
        std::vector<D3DCOLOR> pixels;
        int tolerance;
    };
    std::vector<Case> cases;
    std::vector<uint8_t> f;
    stbi_write_png_to_func(Append, &f, 2, 2, 4, rgba, 8);
    cases.push_back({"PNG", f, D3DXIFF_PNG, D3DFMT_A8R8G8B8, {0xFFFF0000, 0x8000FF00, 0xFF0000FF, 0x00FFFFFF}, 0});
    f.clear();
    stbi_write_tga_to_func(Append, &f, 2, 2, 3, rgb);
    cases.push_back({"TGA", f, D3DXIFF_TGA, D3DFMT_X8R8G8B8, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF0A141E}, 0});
    f.clear();
    const uint8_t grey[8 * 8 * 3] = {};
    stbi_write_jpg_to_func(Append, &f, 8, 8, 3, grey, 100);
    cases.push_back({"JPEG", f, D3DXIFF_JPG, D3DFMT_X8R8G8B8, std::vector<D3DCOLOR>(64, 0xFF000000), 2});
    const std::string ppm = std::string("P6\n2 1\n255\n") + std::string("\xFF\x00\x00\x00\x00\xFF", 6);
    cases.push_back({"PPM",
                     std::vector<uint8_t>(ppm.begin(), ppm.end()),
                     D3DXIFF_PPM,
                     D3DFMT_X8R8G8B8,
                     {0xFFFF0000, 0xFF0000FF},
                     0});
    // Grey, 16 bits big-endian, a comment, samples scaled from the maximum value.
    const std::string pgm = std::string("P5 # grey\n2 1\n1000\n") + std::string("\x03\xE8\x01\xF4", 4);
    cases.push_back({"16-bit PGM",
                     std::vector<uint8_t>(pgm.begin(), pgm.end()),
                     D3DXIFF_PPM,
                     D3DFMT_X8R8G8B8,
                     {0xFFFFFFFF, 0xFF808080},
                     0});
    f.clear();
    const float hdr[3] = {0.5f, 0.25f, 1.0f};
    stbi_write_hdr_to_func(Append, &f, 1, 1, 3, hdr);
    cases.push_back({"HDR", f, D3DXIFF_HDR, D3DFMT_A32B32G32R32F, {0xFF8040FF}, 1});
    const uint8_t gif[] = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xFF, 0,    0, 0,  0,
                           0,   ',', 0,   0,   0,   0,   1, 0, 1, 0, 0,    2, 2, 0x44, 0x01, 0, ';'};
    // GIF frames may have a transparent colour, so they come with alpha.
    cases.push_back(
        {"GIF", std::vector<uint8_t>(gif, gif + sizeof(gif)), D3DXIFF_GIF, D3DFMT_A8R8G8B8, {0xFFFF0000}, 0});

    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        D3DXIMAGE_INFO info{};
        Image image;
        ASSERT_EQ(DecodeImage(c.file.data(), c.file.size(), &info, &image), S_OK);
        EXPECT_EQ(info.ImageFileFormat, c.ff);
        EXPECT_EQ(info.Format, c.format);
        const std::vector<D3DCOLOR> px = Pixels(image);
        ASSERT_EQ(px.size(), c.pixels.size());
        for (size_t i = 0; i < px.size(); ++i)
            for (int shift = 0; shift < 32; shift += 8)
                EXPECT_NEAR(static_cast<int>((px[i] >> shift) & 0xFF), static_cast<int>((c.pixels[i] >> shift) & 0xFF),
                            c.tolerance)
                    << "pixel " << i << " shift " << shift;
    }
}

TEST(D3DXImage, BmpOutputReadsBackWithStb)
{
    const UINT w = 3, h = 2;  // 9-byte rows padded to 12
    std::vector<Color> px;
    const D3DCOLOR argb[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0x80102030, 0xFFFFFFFF, 0xFF000000};
    for (D3DCOLOR c : argb)
        px.push_back(UnpackArgb(c));
    const std::vector<BYTE> bmp = EncodeBmp24(px, w, h);
    ASSERT_EQ(bmp.size(), 54u + 12u * h);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    EXPECT_EQ(bmp[28], 24);                  // bits per pixel
    EXPECT_EQ(bmp[22] | (bmp[23] << 8), 2);  // positive height: bottom-up
    EXPECT_EQ(bmp[54 + 0], 0x30);            // first stored row is the bottom one (B of 0x102030)
    int x = 0, y = 0, n = 0;
    stbi_uc* back = stbi_load_from_memory(bmp.data(), static_cast<int>(bmp.size()), &x, &y, &n, 3);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 2);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(back[3 * i + 0], (argb[i] >> 16) & 0xFF) << i;
        EXPECT_EQ(back[3 * i + 1], (argb[i] >> 8) & 0xFF) << i;
        EXPECT_EQ(back[3 * i + 2], argb[i] & 0xFF) << i;
    }
    stbi_image_free(back);
    // And our own reader agrees.
    Image image;
    ASSERT_EQ(DecodeImage(bmp.data(), bmp.size(), nullptr, &image), S_OK);
    EXPECT_EQ(Pixels(image)[3], 0xFF102030u);
}

std::vector<uint8_t> SmallPng()
{
    const uint8_t rgba[4] = {1, 2, 3, 4};
    std::vector<uint8_t> f;
    stbi_write_png_to_func(Append, &f, 1, 1, 4, rgba, 4);
    return f;
}

// Recomputes the IHDR chunk's CRC after a test changed its fields (libpng checks it).
void FixIhdrCrc(std::vector<uint8_t>& f)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 12; i < 12 + 4 + 13; ++i) {
        crc ^= f[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    crc ^= 0xFFFFFFFFu;
    for (int k = 0; k < 4; ++k)
        f[29 + k] = static_cast<uint8_t>(crc >> (24 - 8 * k));
}

TEST(D3DXImage, BadImagesFailWithInvalidData)
{
    std::vector<std::pair<std::string, std::vector<uint8_t>>> bad;
    bad.push_back({"wrong magic", {'X', 'Y', 'Z', 'W', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}});
    {
        Dib d;
        d.width = 4;
        d.height = 4;
        d.bpp = 24;
        d.rows = {{1, 2, 3}};
        bad.push_back({"truncated rows", BmpFile(d)});
        d.width = 0x7FFFFFFF;
        d.height = 0x7FFFFFFF;
        bad.push_back({"huge declared BMP", BmpFile(d)});
        d.width = 2;
        d.height = 0;
        bad.push_back({"zero height", BmpFile(d)});
        d.height = 1;
        d.bpp = 7;
        bad.push_back({"odd depth", BmpFile(d)});
    }
    {
        Dib d;
        d.width = 1;
        d.height = 1;
        d.bpp = 8;
        d.palette.assign(300, 0);
        d.rows = {{0}};
        bad.push_back({"palette of 300", BmpFile(d)});
        std::vector<uint8_t> f = BmpFile(d);
        f[10] = 0xFF;  // bfOffBits far past the end
        f[11] = 0xFF;
        f[12] = 0xFF;
        bad.push_back({"pixel offset past the end", f});
    }
    {
        std::vector<uint8_t> f = DdsHeader(65536, 65536, 1, MAKEFOURCC('D', 'X', 'T', '1'));
        Dxt1Solid(f, 0, 0, 0);
        bad.push_back({"huge declared DDS", f});
        f = DdsHeader(8, 8, 4, MAKEFOURCC('D', 'X', 'T', '5'));
        f.resize(f.size() + 4 * 16);  // level 0 only
        bad.push_back({"DDS mips missing", f});
        f = DdsHeader(4, 4, 1, MAKEFOURCC('D', 'X', 'T', '1'));
        bad.push_back({"DDS without data", f});
        f = DdsHeader(4, 4, 1, MAKEFOURCC('A', 'T', 'I', '2'));
        f.resize(f.size() + 16);
        bad.push_back({"DDS unknown FourCC", f});
        f = DdsHeader(4, 4, 1, MAKEFOURCC('D', 'X', 'T', '1'));
        f[4] = 100;
        bad.push_back({"DDS header size", f});
    }
    {
        // RLE sizes are bounded by what the bytes can paint: a 46-byte resource claiming
        // 2^31-1 squared, and a wide single row.
        Dib d;
        d.width = 0x7FFFFFFF;
        d.height = 0x7FFFFFFF;
        d.bpp = 8;
        d.compression = 1;
        d.palette = {0};
        d.rows = {{0, 1}};
        std::vector<uint8_t> f = PackedDib(d);
        f.resize(46);
        bad.push_back({"huge RLE8 DIB", f});
        d.height = 1;
        d.bpp = 4;
        d.compression = 2;
        bad.push_back({"wide RLE4 BMP", BmpFile(d)});
    }
    {
        // 2^31 wide: the level count once shifted by 32 and never ended.
        std::vector<uint8_t> f = DdsHeader(0x80000000u, 1, 1, MAKEFOURCC('D', 'X', 'T', '1'));
        f.resize(f.size() + 8);
        bad.push_back({"DDS 2^31 wide", f});
        f = DdsHeader(4, 0xFFFFFFFFu, 0, MAKEFOURCC('D', 'X', 'T', '1'));
        f.resize(f.size() + 8);
        bad.push_back({"DDS 2^32-1 high", f});
        // 0x40000001 x 4 bytes wraps to a 4-byte pitch in 32 bits, matching the 4 bytes held.
        f = DdsHeader(0x40000001u, 1, 1, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u);
        f.resize(f.size() + 4);
        bad.push_back({"DDS pitch wrapping at 32 bits", f});
        f = DdsHeader(0xFFFFFFFDu, 4, 1, MAKEFOURCC('D', 'X', 'T', '5'));
        f.resize(f.size() + 16);
        bad.push_back({"DDS block count wrapping at 32 bits", f});
    }
    {
        std::vector<uint8_t> f = SmallPng();
        f[16] = 0x7F;  // IHDR width
        FixIhdrCrc(f);
        bad.push_back({"huge PNG", f});
    }
    {
        // A 52-byte header with BI_ALPHABITFIELDS: the alpha mask follows the header, and here
        // the file ends before it. Found by fuzz_image.
        std::vector<uint8_t> f{'B', 'M'};
        for (uint32_t v : {70u, 0u, 66u, 52u, 1u, 1u})
            Put32(f, v);
        Put16(f, 1);
        Put16(f, 16);
        for (uint32_t v : {6u, 0u, 0u, 0u, 0u, 0u, 0x7C00u, 0x3E0u, 0x1Fu})
            Put32(f, v);
        bad.push_back({"V2 header without its alpha mask", f});
    }
    // 6 x 6966 samples of 16 bits promised by 13 bytes: stb_image read far past the end.
    // Found by fuzz_image.
    bad.push_back(
        {"PPM shorter than its samples", {'P', '6', '6', '\n', '6', '9', '6', '6', '\n', '6', '9', '5', '\''}});
    bad.push_back(
        {"PSD, not a D3DX format", {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 1}});
    // A Huffman table whose first two counts promise 510 codes: stb_image wrote them into its
    // 257-entry table, even for the header query.
    // The same table behind two 0xFF padding bytes: not a JPEG start for us, but stb_image's
    // "any format" query still ran its JPEG reader. Found by fuzz_image.
    bad.push_back({"padded JPEG",
                   {0xFF, 0xFF, 0xD8, 0xFF, 0xC4, 0x01, 0x00, 0x00, 0x07, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x25, 0xD8}});
    bad.push_back({"JPEG Huffman counts past the table", {0xFF, 0xD8, 0xFF, 0xC4, 0xFF, 0xFF, 0x00, 0xFF, 0xFF}});
    {
        // 16000 x 16000 is a valid PNG size, but not from a file of a few dozen bytes.
        std::vector<uint8_t> f = SmallPng();
        f[18] = 0x3E;
        f[19] = 0x80;
        f[22] = 0x3E;
        f[23] = 0x80;
        FixIhdrCrc(f);
        Image image;
        EXPECT_EQ(DecodeImage(f.data(), f.size(), nullptr, &image), D3DXERR_INVALIDDATA);
        D3DXIMAGE_INFO info{};
        ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(f.data(), static_cast<UINT>(f.size()), &info), S_OK);
        EXPECT_EQ(info.Width, 16000u);
    }
    for (auto& [name, file] : bad) {
        SCOPED_TRACE(name);
        D3DXIMAGE_INFO info{};
        EXPECT_EQ(D3DXGetImageInfoFromFileInMemory(file.data(), static_cast<UINT>(file.size()), &info),
                  D3DXERR_INVALIDDATA);
        Image image;
        EXPECT_EQ(DecodeImage(file.data(), file.size(), nullptr, &image), D3DXERR_INVALIDDATA);
    }
    // A compressed stream cut short still has a readable header; only decoding fails.
    std::vector<uint8_t> cut = SmallPng();
    cut.resize(cut.size() - 16);
    Image image;
    EXPECT_EQ(DecodeImage(cut.data(), cut.size(), nullptr, &image), D3DXERR_INVALIDDATA);
    D3DXIMAGE_INFO info{};
    EXPECT_EQ(D3DXGetImageInfoFromFileInMemory(bad[0].second.data(), 0, &info), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXGetImageInfoFromFileA("/nonexistent/dir/none.bmp", &info), D3DERR_INVALIDCALL);
}

TEST(D3DXImage, EveryPrefixOfAGoodFileIsHandled)
{
    // Cut-off downloads and damaged resources: each prefix either decodes or fails cleanly.
    std::vector<std::vector<uint8_t>> files;
    for (DecodeCase& c : BitmapCases())
        files.push_back(c.file);
    std::vector<uint8_t> dds = DdsHeader(8, 8, 4, MAKEFOURCC('D', 'X', 'T', '1'));
    dds.resize(dds.size() + 4 * 8 + 8 + 8 + 8, 0);
    files.push_back(dds);
    files.push_back(SmallPng());
    for (const auto& f : files)
        for (size_t n = 1; n < f.size(); ++n) {
            Image image;
            const HRESULT hr = DecodeImage(f.data(), n, nullptr, &image);
            EXPECT_TRUE(hr == S_OK || hr == D3DXERR_INVALIDDATA) << n;
        }
}

TEST(D3DXImage, RleBitmapsClipRunsToTheImage)
{
    // RLE8 2x2: a run of 5 (clipped), end of line, three literal pixels (one clipped, padded
    // to a word), end of bitmap.
    Dib d;
    d.width = 2;
    d.height = 2;
    d.bpp = 8;
    d.compression = 1;
    d.palette = {0x000000, 0xFF0000, 0x0000FF};
    d.rows = {{5, 1, 0, 0, 0, 3, 2, 2, 2, 0, 0, 1}};
    const std::vector<uint8_t> f = BmpFile(d);
    Image image;
    ASSERT_EQ(DecodeImage(f.data(), f.size(), nullptr, &image), S_OK);
    EXPECT_EQ(Pixels(image), (std::vector<D3DCOLOR>{0xFF0000FF, 0xFF0000FF, 0xFFFF0000, 0xFFFF0000}));
}

TEST(D3DXImage, RleBitmapsAsLargeAsTheirBytesPaintDecode)
{
    // 1020 x 600 of full 255-pixel runs: 6 KB for 612,000 pixels, inside the bound.
    Dib d;
    d.width = 1020;
    d.height = 600;
    d.bpp = 8;
    d.compression = 1;
    d.palette = {0x000000, 0x00FF00};
    std::vector<uint8_t> rle;
    for (int y = 0; y < d.height; ++y) {
        for (int i = 0; i < 4; ++i)
            rle.insert(rle.end(), {255, 1});
        rle.insert(rle.end(), {0, 0});
    }
    rle.insert(rle.end(), {0, 1});
    d.rows = {rle};
    const std::vector<uint8_t> f = BmpFile(d);
    Image image;
    ASSERT_EQ(DecodeImage(f.data(), f.size(), nullptr, &image), S_OK);
    ASSERT_EQ(image.levels[0].width, 1020u);
    EXPECT_EQ(image.levels[0].bytes.front(), 1);
    EXPECT_EQ(image.levels[0].bytes.back(), 1);
}

}  // namespace
