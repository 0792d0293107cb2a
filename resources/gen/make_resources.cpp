// Writes the program's binary resources into the resources folder: the accelerator table, the
// icon (group directory and one 32 x 32 32-bit image), the frame-rate digits bitmap and the
// "Select 3D Device" dialog template. The outputs are committed; run this again after a change:
//
//   c++ -std=c++20 -O2 resources/gen/make_resources.cpp $(pkg-config --cflags --libs freetype2)
//       -o /tmp/make_resources
//   /tmp/make_resources resources /usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf
//
// Every field is written little-endian, byte by byte, in the layouts Windows stores.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

void U8(Bytes& b, unsigned v) { b.push_back(static_cast<uint8_t>(v)); }
void U16(Bytes& b, unsigned v)
{
    U8(b, v & 0xFF);
    U8(b, (v >> 8) & 0xFF);
}
void U32(Bytes& b, uint32_t v)
{
    U16(b, v & 0xFFFF);
    U16(b, v >> 16);
}
void Align(Bytes& b, size_t n)
{
    while (b.size() % n)
        U8(b, 0);
}
void Wide(Bytes& b, const std::string& s)  // ASCII text as UTF-16LE with its terminator
{
    for (unsigned char c : s)
        U16(b, c);
    U16(b, 0);
}

bool Write(const std::string& path, const Bytes& b)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
    std::printf("%s: %zu bytes\n", path.c_str(), b.size());
    return true;
}

// ---- accelerators: ACCELTABLEENTRY {WORD fFlags, WORD wAnsi, WORD wId, WORD padding} ----------
Bytes Accelerators()
{
    struct E {
        unsigned flags, key, id;
    };
    const unsigned V = 0x01 | 0x02;  // FVIRTKEY | FNOINVERT
    const unsigned ALT = 0x10;
    const E entries[] = {
        {V | ALT, 0x0D, 40003},  // Alt+Enter
        {V, 0x79, 40011},        // F10
        {V, 0x71, 40002},        // F2
        {V | ALT, 0x73, 40001},  // Alt+F4
        {V, 0x72, 139},          // F3
        {V, 0x74, 40012},        // F5
    };
    Bytes b;
    const size_t n = sizeof(entries) / sizeof(entries[0]);
    for (size_t i = 0; i < n; ++i) {
        U16(b, entries[i].flags | (i + 1 == n ? 0x80 : 0));
        U16(b, entries[i].key);
        U16(b, entries[i].id);
        U16(b, 0);
    }
    return b;
}

// ---- icon: a 32 x 32 BGRA DIB (height doubled for the AND mask) and its group directory -------
Bytes IconImage()
{
    const int S = 32;
    Bytes b;
    U32(b, 40);
    U32(b, S);
    U32(b, S * 2);
    U16(b, 1);
    U16(b, 32);
    U32(b, 0);
    U32(b, S * S * 4 + S * 4);
    U32(b, 0);
    U32(b, 0);
    U32(b, 0);
    U32(b, 0);
    // A pavilion: a dark blue tile with a light roof and two pillars.
    for (int row = 0; row < S; ++row) {
        const int y = S - 1 - row;  // bottom-up
        for (int x = 0; x < S; ++x) {
            uint8_t r = 24, g = 40, bl = 88, a = 255;
            const bool roof = y >= 6 && y <= 12 && std::abs(x - 16) <= (y - 4) * 2;
            const bool base = y >= 25 && y <= 27 && x >= 5 && x <= 26;
            const bool pillar = y > 12 && y < 25 && ((x >= 8 && x <= 10) || (x >= 21 && x <= 23));
            if (roof || base || pillar) {
                r = 236;
                g = 226;
                bl = 196;
            }
            U8(b, bl);
            U8(b, g);
            U8(b, r);
            U8(b, a);
        }
    }
    for (int i = 0; i < S * 4; ++i)
        U8(b, 0);  // AND mask: all opaque (alpha carries the shape)
    return b;
}

Bytes IconGroup(uint32_t imageSize)
{
    Bytes b;
    U16(b, 0);
    U16(b, 1);  // icons
    U16(b, 1);  // one entry
    U8(b, 32);
    U8(b, 32);
    U8(b, 0);
    U8(b, 0);
    U16(b, 1);
    U16(b, 32);
    U32(b, imageSize);
    U16(b, 1);  // RT_ICON id
    return b;
}

// ---- digits: 256 x 32, 1 bit per pixel, digit d in columns 14d..14d+13, white on black ---------
bool Digits(const char* fontPath, Bytes* out)
{
    const int W = 256, H = 32, Cell = 14;
    FT_Library lib;
    FT_Face face;
    if (FT_Init_FreeType(&lib) || FT_New_Face(lib, fontPath, 0, &face)) {
        std::fprintf(stderr, "cannot open the font %s\n", fontPath);
        return false;
    }
    // The largest size whose digits fit 12 x 26 pixels, stretched vertically as the cells are tall.
    int pw = 8, ph = 8;
    for (int w = 8; w < 40; ++w) {
        FT_Set_Pixel_Sizes(face, static_cast<FT_UInt>(w), 0);
        bool fits = true;
        for (char c = '0'; c <= '9' && fits; ++c) {
            FT_Load_Char(face, static_cast<FT_ULong>(c), FT_LOAD_DEFAULT);
            fits = (face->glyph->metrics.width >> 6) <= Cell - 2;
        }
        if (fits)
            pw = w;
    }
    for (int h = pw; h < 64; ++h) {
        FT_Set_Pixel_Sizes(face, static_cast<FT_UInt>(pw), static_cast<FT_UInt>(h));
        bool fits = true;
        for (char c = '0'; c <= '9' && fits; ++c) {
            FT_Load_Char(face, static_cast<FT_ULong>(c), FT_LOAD_DEFAULT);
            fits = (face->glyph->metrics.height >> 6) <= 26;
        }
        if (fits)
            ph = h;
    }
    FT_Set_Pixel_Sizes(face, static_cast<FT_UInt>(pw), static_cast<FT_UInt>(ph));
    std::vector<uint8_t> pixels(W * H, 0);
    for (int d = 0; d < 10; ++d) {
        FT_Load_Char(face, static_cast<FT_ULong>('0' + d), FT_LOAD_RENDER);
        const FT_GlyphSlot g = face->glyph;
        const int gw = static_cast<int>(g->bitmap.width), gh = static_cast<int>(g->bitmap.rows);
        const int left = Cell * d + (Cell - gw) / 2;
        const int top = (H - gh) / 2;
        for (int y = 0; y < gh; ++y)
            for (int x = 0; x < gw; ++x) {
                const int px = left + x, py = top + y;
                if (px >= Cell * d && px < Cell * d + Cell && py >= 0 && py < H &&
                    g->bitmap.buffer[y * g->bitmap.pitch + x] >= 128)
                    pixels[py * W + px] = 1;
            }
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);

    const uint32_t stride = W / 8;  // 32 bytes: already a multiple of four
    const uint32_t imageSize = stride * H;
    Bytes b;
    // BITMAPFILEHEADER (dropped by the resource build, kept so the file is a normal .bmp).
    U8(b, 'B');
    U8(b, 'M');
    U32(b, 14 + 40 + 8 + imageSize);
    U32(b, 0);
    U32(b, 14 + 40 + 8);
    // BITMAPINFOHEADER
    U32(b, 40);
    U32(b, W);
    U32(b, H);
    U16(b, 1);
    U16(b, 1);
    U32(b, 0);
    U32(b, imageSize);
    U32(b, 2835);
    U32(b, 2835);
    U32(b, 2);
    U32(b, 2);
    U32(b, 0x00000000);  // index 0: black
    U32(b, 0x00FFFFFF);  // index 1: white
    for (int row = H - 1; row >= 0; --row)
        for (uint32_t byte = 0; byte < stride; ++byte) {
            unsigned v = 0;
            for (int bit = 0; bit < 8; ++bit)
                if (pixels[row * W + byte * 8 + bit])
                    v |= 0x80u >> bit;
            U8(b, v);
        }
    *out = b;
    return true;
}

// ---- dialog 101: DLGTEMPLATE with DS_SETFONT, then DWORD-aligned DLGITEMTEMPLATEs --------------
struct Item {
    uint32_t style;
    int x, y, cx, cy;
    int id;
    unsigned atom;  // 0x80 button, 0x82 static, 0x85 combo box
    std::string text;
};

Bytes Dialog()
{
    const uint32_t WS_CHILD = 0x40000000, WS_VISIBLE = 0x10000000, WS_DISABLED = 0x08000000;
    const uint32_t WS_VSCROLL = 0x00200000, WS_GROUP = 0x00020000, WS_TABSTOP = 0x00010000;
    const uint32_t CV = WS_CHILD | WS_VISIBLE;
    const uint32_t GROUPBOX = CV | 0x7, STATIC = CV | WS_GROUP;
    const uint32_t COMBO = CV | WS_VSCROLL | WS_TABSTOP | WS_GROUP | 0x3;  // CBS_DROPDOWNLIST
    const unsigned BUTTON = 0x80, STATICC = 0x82, COMBOC = 0x85;
    std::vector<Item> items = {
        {GROUPBOX, 7, 7, 221, 45, -1, BUTTON, "Rendering device"},
        {STATIC, 18, 19, 28, 8, -1, STATICC, "&Adapter:"},
        {COMBO, 56, 17, 166, 100, 1001, COMBOC, ""},
        {STATIC, 18, 34, 26, 8, -1, STATICC, "&Device:"},
        {COMBO, 56, 32, 166, 100, 1000, COMBOC, ""},
        {GROUPBOX, 7, 56, 221, 28, -1, BUTTON, "Vertex Processor"},
        {STATIC, 18, 67, 56, 8, -1, STATICC, "&Processing Type:"},
        {COMBO, 76, 65, 146, 59, 1006, COMBOC, ""},
        {GROUPBOX, 7, 88, 221, 45, -1, BUTTON, "Rendering mode"},
        {CV | WS_GROUP | WS_TABSTOP | 0x9, 10, 98, 85, 15, 1004, BUTTON, "Use desktop &window"},
        {CV | WS_DISABLED | WS_TABSTOP | 0x3, 114, 101, 108, 10, 1008, BUTTON, "Enable Alpha in &Back-Buffer"},
        {CV | WS_TABSTOP | 0x9, 10, 115, 70, 10, 1005, BUTTON, "&Fullscreen mode:"},
        {COMBO, 85, 114, 137, 204, 1002, COMBOC, ""},
        {GROUPBOX, 7, 139, 221, 28, -1, BUTTON, "Multisample"},
        {STATIC, 18, 150, 62, 10, -1, STATICC, "&Multisample Type:"},
        {COMBO, 85, 148, 137, 100, 1003, COMBOC, ""},
        {CV | WS_GROUP | WS_TABSTOP | 0x1, 245, 10, 50, 14, 1, BUTTON, "OK"},
        {CV | WS_TABSTOP | 0x0, 245, 26, 50, 14, 2, BUTTON, "Cancel"},
    };
    for (int i = 0; i < 9; ++i)  // the decorative column under the buttons
        items.push_back({GROUPBOX, 245, 42 + 13 * i, 50, 12, -1, BUTTON, ""});

    // WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_CENTER
    const uint32_t style = 0x80000000 | 0x00C00000 | 0x00080000 | 0x80 | 0x40 | 0x0800;
    Bytes b;
    U32(b, style);
    U32(b, 0);
    U16(b, static_cast<unsigned>(items.size()));
    U16(b, 0);
    U16(b, 0);
    U16(b, 302);
    U16(b, 175);
    U16(b, 0);  // no menu
    U16(b, 0);  // standard dialog class
    Wide(b, "Select 3D Device");
    U16(b, 8);
    Wide(b, "MS Shell Dlg");
    for (const Item& it : items) {
        Align(b, 4);
        U32(b, it.style);
        U32(b, 0);
        U16(b, static_cast<unsigned>(it.x));
        U16(b, static_cast<unsigned>(it.y));
        U16(b, static_cast<unsigned>(it.cx));
        U16(b, static_cast<unsigned>(it.cy));
        U16(b, static_cast<unsigned>(it.id) & 0xFFFF);
        U16(b, 0xFFFF);
        U16(b, it.atom);
        Wide(b, it.text);
        U16(b, 0);  // no creation data
    }
    return b;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <resources folder> <font file>\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    Bytes digits;
    if (!Digits(argv[2], &digits))
        return 1;
    const Bytes icon = IconImage();
    const bool ok = Write(dir + "/accel128.bin", Accelerators()) && Write(dir + "/icon1.dib", icon) &&
                    Write(dir + "/icon128.grp", IconGroup(static_cast<uint32_t>(icon.size()))) &&
                    Write(dir + "/digits145.bmp", digits) && Write(dir + "/dialog101.dlg", Dialog());
    return ok ? 0 : 1;
}
