// Shared pieces of the content generator: pictures, text, files.
#include "tools/content/ContentCommon.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <stb_image_write.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace content {

// Paints, measures and stores the generator's pictures and reads its text tables. Pixels are set
// in one of two ways: FillRect and Frame overwrite them, alpha included, while Blend mixes over
// what is there and also carries BlendRect and the glyphs Font draws. Rectangles are half-open and
// cut to the picture first, so an empty or outlying one touches nothing. Encoded pictures are
// collected in memory through Append and reach the disk through WriteFile, so a failed encoding
// leaves no new file.
void Image::FillRect(int x0, int y0, int x1, int y1, Rgba c)
{
    x0 = std::max(x0, 0), y0 = std::max(y0, 0), x1 = std::min(x1, width), y1 = std::min(y1, height);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            At(x, y) = c;
}

void Image::Blend(int x, int y, Rgba c, float coverage)
{
    if (x < 0 || y < 0 || x >= width || y >= height || coverage <= 0.0f)
        return;
    // Alpha is straight, not premultiplied, so the colour sum is divided by the resulting alpha
    // again. Half coverage of a colour with alpha 128 over a clear pixel gives sa = 0.25: the
    // pixel takes the pure source colour and alpha 64.
    const float sa = std::min(1.0f, coverage) * (c.a / 255.0f);
    Rgba& d = At(x, y);
    const float da = d.a / 255.0f;
    const float oa = sa + da * (1.0f - sa);
    if (oa <= 0.0f) {
        d = {0, 0, 0, 0};
        return;
    }
    auto ch = [&](uint8_t s, uint8_t dd) { return ClampByte((s * sa + dd * da * (1.0f - sa)) / oa); };
    d = {ch(c.r, d.r), ch(c.g, d.g), ch(c.b, d.b), ClampByte(oa * 255.0f)};
}

void Image::BlendRect(int x0, int y0, int x1, int y1, Rgba c)
{
    x0 = std::max(x0, 0), y0 = std::max(y0, 0), x1 = std::min(x1, width), y1 = std::min(y1, height);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            Blend(x, y, c, 1.0f);
}

void Image::Frame(int x0, int y0, int x1, int y1, int t, Rgba c)
{
    // The border lies inside the rectangle. The strips overlap in the corners, which works because
    // FillRect overwrites; with blending, a translucent colour would be denser there.
    FillRect(x0, y0, x1, y0 + t, c);
    FillRect(x0, y1 - t, x1, y1, c);
    FillRect(x0, y0, x0 + t, y1, c);
    FillRect(x1 - t, y0, x1, y1, c);
}

Rgba Mix(Rgba a, Rgba b, double t)
{
    // The difference is taken as int, so b may be darker than a: 200 to 100 at 0.25 gives 175. A t
    // outside 0..1 extrapolates until ClampByte stops it.
    auto m = [t](uint8_t x, uint8_t y) { return ClampByte(x + (y - x) * t); };
    return {m(a.r, b.r), m(a.g, b.g), m(a.b, b.b), m(a.a, b.a)};
}

Rgba ParseColour(const std::string& hex)
{
    unsigned v = static_cast<unsigned>(std::strtoul(hex.c_str(), nullptr, 16));
    if (hex.size() == 8)
        return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    return {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), 255};
}

// ---- text ---------------------------------------------------------------------------------------

namespace {
// Decodes one UTF-8 code point; malformed bytes come out as themselves.
uint32_t NextCodePoint(const std::string& s, size_t& i)
{
    // At least one byte is consumed on each call, which is what ends the callers' loops. C3 A9
    // gives (3 << 6) | 0x29 = 0xE9; a sequence cut short by the end of the text yields the bits
    // read so far.
    const auto c = static_cast<unsigned char>(s[i++]);
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    uint32_t cp = extra == 3 ? c & 0x07 : extra == 2 ? c & 0x0F : extra == 1 ? c & 0x1F : c;
    while (extra-- > 0 && i < s.size())
        cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
    return cp;
}
}  // namespace

std::string FontPath(const char* file) { return std::string("/usr/share/fonts/truetype/dejavu/") + file; }

Font::Font(const std::string& file)
{
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0)
        return;
    // Stored before the face is opened, so the destructor releases the library even when the face
    // fails; Ok then reports false and Draw paints nothing.
    m_library = lib;
    FT_Face face = nullptr;
    if (FT_New_Face(lib, file.c_str(), 0, &face) != 0) {
        std::fprintf(stderr, "zyn-content: cannot open the font %s (package fonts-dejavu-core)\n", file.c_str());
        return;
    }
    m_face = face;
}

Font::~Font()
{
    if (m_face)
        FT_Done_Face(static_cast<FT_Face>(m_face));
    if (m_library)
        FT_Done_FreeType(static_cast<FT_Library>(m_library));
}

int Font::Measure(const std::string& text, int size)
{
    FT_Face face = static_cast<FT_Face>(m_face);
    if (!face)
        return 0;
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size));
    long pen = 0;
    for (size_t i = 0; i < text.size();) {
        if (FT_Load_Char(face, NextCodePoint(text, i), FT_LOAD_DEFAULT) == 0)
            pen += face->glyph->advance.x;
    }
    // Advances are in 1/64 pixel and rounded up only once, at the end: 641 becomes 11 pixels.
    // Rounding up each glyph would make long lines too wide.
    return static_cast<int>((pen + 63) >> 6);
}

int Font::Draw(Image& img, const std::string& text, int x, int baseline, int size, Rgba color)
{
    FT_Face face = static_cast<FT_Face>(m_face);
    if (!face)
        return x;
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size));
    long pen = static_cast<long>(x) << 6;
    for (size_t i = 0; i < text.size();) {
        if (FT_Load_Char(face, NextCodePoint(text, i), FT_LOAD_RENDER) != 0)
            continue;
        const FT_GlyphSlot g = face->glyph;
        // The pen keeps its fraction between glyphs and drops it only to place a bitmap.
        // bitmap_top counts upwards from the baseline while picture rows run down, hence the
        // subtraction.
        const int gx = static_cast<int>(pen >> 6) + g->bitmap_left;
        const int gy = baseline - g->bitmap_top;
        for (unsigned r = 0; r < g->bitmap.rows; ++r)
            for (unsigned c = 0; c < g->bitmap.width; ++c) {
                const uint8_t cov = g->bitmap.buffer[r * g->bitmap.pitch + c];
                if (cov)
                    img.Blend(gx + static_cast<int>(c), gy + static_cast<int>(r), color, cov / 255.0f);
            }
        pen += g->advance.x;
    }
    return static_cast<int>(pen >> 6);
}

int Font::FitSize(const std::string& text, int w, int h, int maxSize)
{
    // Tries sizes from the top, needing about 0.74 of the size in height: 24 wants 17.76 pixels.
    // Size 6 is returned untested, so text in a very small box can stick out.
    for (int size = maxSize; size > 6; --size)
        if (Measure(text, size) <= w && size * 0.74 <= h)
            return size;
    return 6;
}

void Font::DrawCentred(Image& img, const std::string& text, int left, int top, int right, int bottom, int size,
                       Rgba color)
{
    const int w = Measure(text, size);
    const int capHeight = static_cast<int>(size * 0.73 + 0.5);  // DejaVu capitals
    const int x = left + (right - left - w) / 2;
    // Half the free height goes above the capitals. A box from 100 to 130 at size 20 has capitals
    // of 15, so the baseline is 100 + 45 / 2 = 122; descenders are not counted.
    const int baseline = top + (bottom - top + capHeight) / 2;
    Draw(img, text, x, baseline, size, color);
}

// ---- files -------------------------------------------------------------------------------------

bool WriteFile(const std::string& path, const void* data, size_t size)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "zyn-content: cannot write %s\n", path.c_str());
        return false;
    }
    const bool ok = std::fwrite(data, 1, size, f) == size;
    // fclose runs even after a short write, and its result counts because buffered bytes may fail
    // only when flushed.
    if (std::fclose(f) != 0 || !ok) {
        std::fprintf(stderr, "zyn-content: writing %s failed\n", path.c_str());
        return false;
    }
    return true;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    return WriteFile(path, bytes.data(), bytes.size());
}

bool ReadText(const std::string& path, std::string& out)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        std::fprintf(stderr, "zyn-content: cannot read %s\n", path.c_str());
        return false;
    }
    char buf[4096];
    size_t n;
    out.clear();
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    std::fclose(f);
    return true;
}

std::vector<std::vector<std::string>> ReadTable(const std::string& path)
{
    std::vector<std::vector<std::string>> rows;
    std::string text;
    if (!ReadText(path, text))
        return rows;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        std::vector<std::string> words;
        size_t i = 0;
        while (i < line.size()) {
            // A # starts a comment only where a word could begin, so a#b stays one word and a
            // quoted # is kept.
            if (line[i] == '#')
                break;
            if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
                ++i;
                continue;
            }
            if (line[i] == '"') {
                const size_t close = line.find('"', i + 1);
                const size_t stop = close == std::string::npos ? line.size() : close;
                words.push_back(line.substr(i + 1, stop - i - 1));
                i = stop + 1;
                continue;
            }
            size_t j = i;
            while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r')
                ++j;
            words.push_back(line.substr(i, j - i));
            i = j;
        }
        // Kept rows have at least one word, which lets callers read element 0 unchecked.
        if (!words.empty())
            rows.push_back(std::move(words));
    }
    return rows;
}

namespace {
void Append(void* context, void* data, int size)
{
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    const auto* p = static_cast<const uint8_t*>(data);
    out->insert(out->end(), p, p + size);
}
}  // namespace

bool WritePng(const std::string& path, const Image& img, bool alpha)
{
    std::vector<uint8_t> raw;
    raw.reserve(img.px.size() * 4);
    for (const Rgba& p : img.px) {
        // Without alpha the channel is dropped, not blended against anything: a half-clear pixel
        // shows its full colour.
        raw.push_back(p.r), raw.push_back(p.g), raw.push_back(p.b);
        if (alpha)
            raw.push_back(p.a);
    }
    const int comp = alpha ? 4 : 3;
    std::vector<uint8_t> out;
    if (!stbi_write_png_to_func(Append, &out, img.width, img.height, comp, raw.data(), img.width * comp))
        return false;
    return WriteFile(path, out);
}

bool WritePngGray(const std::string& path, int w, int h, const std::vector<uint8_t>& gray)
{
    std::vector<uint8_t> out;
    if (!stbi_write_png_to_func(Append, &out, w, h, 1, gray.data(), w))
        return false;
    return WriteFile(path, out);
}

bool WriteJpeg(const std::string& path, const Image& img, int quality)
{
    std::vector<uint8_t> raw;
    raw.reserve(img.px.size() * 3);
    for (const Rgba& p : img.px)
        raw.push_back(p.r), raw.push_back(p.g), raw.push_back(p.b);
    std::vector<uint8_t> out;
    if (!stbi_write_jpg_to_func(Append, &out, img.width, img.height, 3, raw.data(), quality))
        return false;
    return WriteFile(path, out);
}

}  // namespace content
