// Pictures of the demo: splash and loading pictures, the noise overlay, the logo, the menus with
// their lit twins, and the design pages. Text is set with FreeType from DejaVu faces.
//
// Menu rectangles are the program's button rectangles (left, top, right, bottom, edges
// included); lit and unlit images differ only inside them.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "tools/content/ContentCommon.h"

namespace content {
namespace {

// Paints the demo's pictures in memory and writes each as PNG or JPEG. MakePictures and MakeMenus
// open their fonts, then pass them down with the Context, and stop at the first failure. Scenes
// are layered in a fixed order, as later paint covers earlier: Backdrop fills an opaque picture,
// Silhouette and panels darken it, and text comes on top. MakeMenu goes further: it finishes the
// unlit picture, copies it and paints the lit buttons over the copy. Coordinates are absolute
// pixels on a W by H screen, and the grain comes from fixed seeds.
constexpr int W = 1024, H = 768;

struct Rect {
    int l, t, r, b;
};

struct MenuDef {
    const char* name;
    int offset;     // pixels the buttons lie higher on screen than their rectangles
    bool overlay;   // drawn over something else: transparent outside its panel
    int labelSize;  // largest label size; smaller where a rectangle needs it
    std::vector<Rect> buttons;
};

// A button's place in its list is the number menus.txt uses to label it, so reordering a list
// moves the labels. The name picks the background in MenuBase and forms the file names.
const std::vector<MenuDef>& Menus()
{
    static const std::vector<MenuDef> menus = {
        {"Main",
         0,
         false,
         24,
         {{44, 273, 305, 294},
          {47, 325, 305, 353},
          {46, 390, 211, 414},
          {45, 444, 242, 474},
          {46, 513, 144, 536},
          {45, 571, 153, 598}}},
        {"Leave", 0, false, 22, {{440, 604, 497, 630}, {560, 602, 607, 630}}},
        {"Pavs", 0, false, 22, {{597, 340, 800, 368}, {598, 382, 804, 411}, {938, 329, 969, 360}}},
        {"PavExit", 9, true, 18, {{413, 373, 466, 391}, {529, 368, 578, 394}}},
        {"Design", 0, true, 14, {{800, 643, 851, 660}, {875, 643, 926, 660}, {937, 643, 1002, 660}}},
        {"Options",
         0,
         false,
         16,
         {{585, 492, 632, 515},
          {647, 492, 718, 515},
          {730, 492, 778, 515},
          {556, 529, 596, 553},
          {617, 529, 688, 553},
          {707, 529, 759, 553},
          {515, 572, 558, 593},
          {570, 572, 613, 593},
          {434, 214, 459, 239}}},
    };
    return menus;
}

// Periodic value noise: smooth, and tiles across the period.
double ValueNoise(double x, double y, int period, uint64_t seed)
{
    auto lattice = [&](int ix, int iy) {
        // Taking the remainder twice brings negative cells into range: with period 128, cell -1
        // becomes 127. That makes the right edge continue into the left one. The period counts
        // lattice cells, not pixels.
        ix = ((ix % period) + period) % period, iy = ((iy % period) + period) % period;
        uint64_t h = seed ^ (uint64_t(ix) * 0x9E3779B97F4A7C15ull) ^ (uint64_t(iy) * 0xC2B2AE3D27D4EB4Full);
        h ^= h >> 33, h *= 0xFF51AFD7ED558CCDull, h ^= h >> 33;
        return double(h >> 11) / 9007199254740992.0;
    };
    const int ix = int(std::floor(x)), iy = int(std::floor(y));
    const double fx = x - ix, fy = y - iy;
    // Smoothstep weights have zero slope at the cell borders, so the lattice does not show as
    // creases. The result stays in 0..1, being a weighted mean of four values in that range.
    const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    const double a = lattice(ix, iy), b = lattice(ix + 1, iy), c = lattice(ix, iy + 1), d = lattice(ix + 1, iy + 1);
    return (a + (b - a) * sx) * (1 - sy) + (c + (d - c) * sx) * sy;
}

// A warm evening backdrop: sky gradient, a low sun glow and a field, with faint grain.
Image Backdrop(Rgba top, Rgba horizon, Rgba ground, double horizonY, uint64_t seed)
{
    Image img(W, H);
    Rng rng(seed);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const double v = double(y) / H;
            // The sky exponent above 1 holds the top colour longer and bunches the change near the
            // horizon. Below it, the factor 1.5 completes the ground colour after two thirds of
            // the remaining height.
            Rgba c = v < horizonY ? Mix(top, horizon, std::pow(v / horizonY, 1.6))
                                  : Mix(horizon, ground, std::min(1.0, (v - horizonY) / (1 - horizonY) * 1.5));
            // The glow is centred on the horizon at 72 percent of the width, at most 0.35 strong,
            // and falls off faster vertically because dy counts fourfold.
            const double dx = (x - W * 0.72) / W, dy = (y - H * horizonY) / H;
            const double glow = std::exp(-(dx * dx + dy * dy * 4) * 18) * 0.35;
            c = Mix(c, Rgba{255, 236, 190, 255}, glow);
            // One draw serves the three channels, so the grain shifts brightness by up to 3 rather
            // than tint. The scan order fixes which pixel gets which number; changing it changes
            // each picture.
            const double grain = (rng.Unit() - 0.5) * 6;
            c = {ClampByte(c.r + grain), ClampByte(c.g + grain), ClampByte(c.b + grain), 255};
            img.At(x, y) = c;
        }
    return img;
}

// A pavilion's silhouette standing on the horizon: plinth, columns and a roof slab.
void Silhouette(Image& img, int cx, int baseY, int width, int height, int columns, Rgba c)
{
    // Plinth, columns and roof meet without overlapping, since the colours passed are translucent
    // and a shared row would come out darker.
    const int plinth = height / 8, roof = height / 7;
    img.BlendRect(cx - width / 2 - 12, baseY - plinth, cx + width / 2 + 12, baseY, c);
    img.BlendRect(cx - width / 2 - 30, baseY - height, cx + width / 2 + 30, baseY - height + roof, c);
    const int colW = std::max(4, width / (columns * 4));
    for (int i = 0; i < columns; ++i) {
        // The first column is flush with the left edge and the last with the right, so there must
        // be at least two. For width 300 and 7 columns, colW is 10 and the offsets run 0, 48, 96,
        // 145, 193, 241, 290; dividing last spreads the rounding.
        const int x = cx - width / 2 + (width - colW) * i / (columns - 1);
        img.BlendRect(x, baseY - height + roof, x + colW, baseY - plinth, c);
    }
}

std::vector<std::string> Wrap(Font& font, const std::string& text, int size, int width)
{
    std::vector<std::string> lines;
    std::string line, word;
    // Moves the finished word to the current line, or starts a new line if it would not fit. A
    // word wider than the limit still gets a line of its own, and empty words from repeated spaces
    // are ignored.
    auto flush = [&]() {
        if (word.empty())
            return;
        const std::string tryLine = line.empty() ? word : line + " " + word;
        if (font.Measure(tryLine, size) > width && !line.empty()) {
            lines.push_back(line);
            line = word;
        } else {
            line = tryLine;
        }
        word.clear();
    };
    for (char ch : text) {
        if (ch == ' ')
            flush();
        else
            word += ch;
    }
    flush();
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

void TextInBox(Font& font, Image& img, const std::string& text, int l, int t, int r, int b, int size,
               const std::string& align, Rgba colour)
{
    // The given size is only a ceiling. Width and baseline must be worked out from the fitted
    // size, hence this line first.
    size = font.FitSize(text, r - l, b - t, size);
    const int w = font.Measure(text, size);
    const int cap = int(size * 0.73 + 0.5);
    const int baseline = t + (b - t + cap) / 2;
    const int x = align == "right" ? r - w : align == "centre" ? l + (r - l - w) / 2 : l;
    font.Draw(img, text, x, baseline, size, colour);
}

// ---- menus -------------------------------------------------------------------------------------

const Rgba kLabel = {226, 214, 190, 255};
const Rgba kLitLabel = {255, 255, 255, 255};
const Rgba kLitBar = {196, 108, 36, 255};
const Rgba kLitEdge = {255, 196, 120, 255};

void Button(Font& font, Image& img, const Rect& r, int dy, const std::string& label, bool lit, int maxSize)
{
    // Turns inclusive edges into half-open ones: the first Main button, 44..305 by 273..294,
    // covers 262 by 22 pixels. dy lifts the whole button.
    const int l = r.l, t = r.t - dy, rr = r.r + 1, b = r.b + 1 - dy;
    if (lit) {
        img.FillRect(l, t, rr, b, kLitBar);
        img.Frame(l, t, rr, b, 1, kLitEdge);
    } else {
        img.BlendRect(l, b - 2, rr, b - 1, Rgba{226, 214, 190, 90});
    }
    // The margins leave 18 rows of those 22, just enough for size 24, which needs 17.76. The size
    // does not depend on lit, so a label keeps its size in both pictures.
    const int size = font.FitSize(label, rr - l - 6, b - t - 4, maxSize);
    font.DrawCentred(img, label, l, t, rr, b, size, lit ? kLitLabel : kLabel);
}

uint64_t NameSeed(const std::string& s)
{
    uint64_t h = 1469598103934665603ull;  // FNV-1a: the same on every machine
    for (unsigned char c : s)
        h = (h ^ c) * 1099511628211ull;
    return h;
}

Image MenuBase(const MenuDef& m)
{
    const std::string name = m.name;
    // Overlay menus return early with a clear picture and a panel of their own. FillRect stores
    // the panel's alpha as it is, and the PNG keeps it so that what lies behind shows through.
    // These names must be the ones marked overlay in Menus.
    if (name == "PavExit") {
        Image img(W, H, Rgba{0, 0, 0, 0});
        img.FillRect(370, 318, 654, 412, Rgba{28, 20, 14, 210});
        img.Frame(370, 318, 654, 412, 2, Rgba{226, 180, 120, 255});
        return img;
    }
    if (name == "Design") {
        Image img(W, H, Rgba{0, 0, 0, 0});
        img.FillRect(0, 630, W, 674, Rgba{24, 18, 12, 200});
        img.FillRect(0, 630, W, 632, Rgba{226, 180, 120, 255});
        return img;
    }
    // The name seeds the backdrop's grain, so renaming a menu changes its picture.
    Image img = Backdrop(Rgba{36, 30, 48, 255}, Rgba{196, 132, 72, 255}, Rgba{54, 44, 30, 255}, 0.68, NameSeed(name));
    // A pavilion on the horizon, clear of the menu's panel.
    if (name == "Main")
        Silhouette(img, 780, int(H * 0.68), 300, 120, 7, Rgba{20, 16, 14, 150});
    else if (name == "Leave")
        Silhouette(img, 880, int(H * 0.68), 200, 100, 5, Rgba{20, 16, 14, 150});
    else if (name == "Pavs")
        Silhouette(img, 280, int(H * 0.68), 300, 120, 7, Rgba{20, 16, 14, 150});
    if (name == "Main") {
        img.BlendRect(30, 250, 330, 620, Rgba{16, 12, 10, 120});
    } else if (name == "Leave") {
        img.BlendRect(280, 480, 744, 650, Rgba{16, 12, 10, 150});
    } else if (name == "Pavs") {
        img.BlendRect(580, 236, 990, 430, Rgba{16, 12, 10, 140});
    } else if (name == "Options") {
        img.BlendRect(280, 200, 800, 620, Rgba{16, 12, 10, 150});
    }
    return img;
}

bool MakeMenu(const Context& ctx, const MenuDef& m, const std::vector<std::vector<std::string>>& table, Font& font,
              Font& title)
{
    std::map<int, std::string> labels;
    Image off = MenuBase(m);
    for (auto& row : table) {
        if (row[0] != m.name || row.size() < 3)
            continue;
        // A text row is name, text, four box edges, size ceiling, alignment, face and the words,
        // ten in all; a shorter one is ignored rather than taken for a label. Other rows are name,
        // button number, label.
        if (row[1] == "text" && row.size() >= 10) {
            TextInBox(row[8] == "serif" ? title : font, off, row[9], std::atoi(row[2].c_str()),
                      std::atoi(row[3].c_str()), std::atoi(row[4].c_str()), std::atoi(row[5].c_str()),
                      std::atoi(row[6].c_str()), row[7], kLabel);
        } else if (row[1] != "text") {
            labels[std::atoi(row[1].c_str())] = row[2];
        }
    }
    for (size_t i = 0; i < m.buttons.size(); ++i) {
        // A button without a row shows its number, so a gap in menus.txt is visible in the
        // picture.
        const std::string label = labels.count(int(i)) ? labels[int(i)] : std::to_string(i);
        Button(font, off, m.buttons[i], m.offset, label, false, m.labelSize);
    }
    // The lit image is the unlit one with each button replaced inside its own rectangle. With an
    // offset the unlit buttons sit higher, and the lit ones stay where the rectangle says, since
    // the program shows that rectangle raised by the offset.
    Image on = off;
    for (size_t i = 0; i < m.buttons.size(); ++i) {
        const std::string label = labels.count(int(i)) ? labels[int(i)] : std::to_string(i);
        Button(font, on, m.buttons[i], 0, label, true, m.labelSize);
    }
    const std::string base = ctx.outDir + "/" + m.name;
    return WritePng(base + "_off.mnu", off, m.overlay) && WritePng(base + "_on.mnu", on, m.overlay);
}

// ---- design pages ------------------------------------------------------------------------------

void PlanFigure(Image& img, const std::string& kind, Rgba ink)
{
    const int x0 = 140, y0 = 300, x1 = 884, y1 = 600;
    auto line = [&](int ax, int ay, int bx, int by, int t) {
        // Splitting t this way keeps odd widths whole: 3 gives 1 pixel before the axis and 2 from
        // it on. Lines must be vertical or horizontal; any other is drawn horizontally at ay.
        if (ax == bx)
            img.FillRect(ax - t / 2, std::min(ay, by), ax + (t + 1) / 2, std::max(ay, by), ink);
        else
            img.FillRect(std::min(ax, bx), ay - t / 2, std::max(ax, bx), ay + (t + 1) / 2, ink);
    };
    auto dot = [&](int cx, int cy, int rad) {
        for (int y = -rad; y <= rad; ++y)
            for (int x = -rad; x <= rad; ++x) {
                // Coverage fades over one pixel at the rim: for radius 8 it is 0.5 at distance 8
                // and 0 at 8.5. Blend limits it to 1 inside and skips the corners.
                const double d = std::sqrt(double(x * x + y * y));
                img.Blend(cx + x, cy + y, ink, float(rad + 0.5 - d));
            }
    };
    if (kind == "plan-v" || kind == "columns") {
        img.Frame(x0, y0 + 40, x1, y1 - 40, 4, ink);
        for (int i = 0; i < 9; ++i) {
            const int x = x0 + 60 + i * (x1 - x0 - 120) / 8;
            dot(x, y0 + 95, kind == "columns" ? 14 : 8);
            dot(x, y1 - 95, kind == "columns" ? 14 : 8);
        }
        // The doorway is the wall painted over in the paper colour, so it has to follow the wall
        // and match paper in MakePages. Rows 556 to 563 cover the wall's 556 to 559.
        img.FillRect((x0 + x1) / 2 - 60, y1 - 44, (x0 + x1) / 2 + 60, y1 - 36, Rgba{250, 244, 232, 255});
    } else if (kind == "plan-z") {
        img.Frame(x0 + 220, y0, x1 - 220, y1, 6, ink);
        // One opening of 100 pixels in the middle of each wall, each band wider than the wall's 6
        // pixels.
        for (int s = 0; s < 4; ++s) {
            const int cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
            const int gap = 50;
            if (s == 0)
                img.FillRect(cx - gap, y0 - 4, cx + gap, y0 + 8, Rgba{250, 244, 232, 255});
            if (s == 1)
                img.FillRect(cx - gap, y1 - 8, cx + gap, y1 + 4, Rgba{250, 244, 232, 255});
            if (s == 2)
                img.FillRect(x0 + 216, cy - gap, x0 + 228, cy + gap, Rgba{250, 244, 232, 255});
            if (s == 3)
                img.FillRect(x1 - 228, cy - gap, x1 - 216, cy + gap, Rgba{250, 244, 232, 255});
        }
        for (int i = 0; i < 8; ++i)
            line(x0 + 250 + i * 20, y0 + 30, x0 + 250 + i * 20, y0 + 110, 2);
    } else if (kind == "section") {
        line(x0, y1 - 20, x1, y1 - 20, 3);
        img.FillRect(x0 + 80, y1 - 60, x1 - 80, y1 - 20, Rgba{ink.r, ink.g, ink.b, 90});
        img.FillRect(x0 + 40, y0 + 40, x1 - 40, y0 + 64, ink);
        for (int i = 0; i < 7; ++i) {
            const int x = x0 + 120 + i * (x1 - x0 - 240) / 6;
            img.FillRect(x - 8, y0 + 64, x + 8, y1 - 60, ink);
        }
    } else if (kind == "stone" || kind == "wood" || kind == "light" || kind == "path") {
        Rng rng(kind.size() * 977);
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                double v;
                if (kind == "stone") {
                    // Courses are 50 pixels high and odd ones shift by 60, half a stone, so
                    // vertical joints do not line up. The period of 4096 is far above the cells
                    // reached, so the noise does not repeat.
                    const int row = (y - y0) / 50, off = row % 2 ? 60 : 0;
                    const bool joint = (y - y0) % 50 < 3 || (x - x0 + off) % 120 < 3;
                    v = joint ? 0.35 : 0.75 + 0.2 * ValueNoise(x / 9.0, y / 9.0, 4096, 7) + 0.05 * rng.Unit();
                    img.At(x, y) = Mix(Rgba{120, 96, 70, 255}, Rgba{226, 196, 150, 255}, v);
                } else if (kind == "wood") {
                    // The noise bends bands about 25 pixels apart by up to 18 pixels; it is
                    // stretched along x, so the grain runs across the figure.
                    v = 0.5 + 0.5 * std::sin((y + 18 * ValueNoise(x / 60.0, y / 12.0, 4096, 3)) * 0.25);
                    img.At(x, y) = Mix(Rgba{104, 62, 32, 255}, Rgba{188, 128, 76, 255}, v);
                } else if (kind == "light") {
                    const double d = double(x - x0) / (x1 - x0);
                    img.At(x, y) = Mix(Rgba{90, 70, 50, 255}, Rgba{255, 204, 140, 255}, d);
                } else {
                    img.At(x, y) =
                        Mix(Rgba{120, 150, 90, 255}, Rgba{150, 176, 110, 255}, ValueNoise(x / 30.0, y / 30.0, 4096, 5));
                }
            }
        // Drawn after the loop, which would otherwise overwrite them.
        if (kind == "path") {
            Silhouette(img, x0 + 200, y1 - 80, 220, 90, 6, Rgba{40, 30, 24, 230});
            Silhouette(img, x1 - 200, y1 - 80, 180, 110, 4, Rgba{40, 30, 24, 230});
            line(x0 + 200, y1 - 40, x1 - 200, y1 - 40, 6);
        }
    }
}

bool MakePages(const Context& ctx, Font& font, Font& title)
{
    auto rows = ReadTable(ctx.sourceDir + "/pages.txt");
    struct Page {
        std::string title, kind;
        std::vector<std::string> lines;
    };
    std::vector<Page> pages(8);
    int cur = -1;
    for (auto& r : rows) {
        if (r[0] == "page" && r.size() >= 3) {
            cur = std::atoi(r[1].c_str());
            // Checked before cur is used as an index; the failure comes before the first page is
            // written.
            if (cur < 0 || cur > 7) {
                std::fprintf(stderr, "zyn-content: pages.txt: page %d is outside 0..7\n", cur);
                return false;
            }
            pages[cur].title = r[2];
        } else if (cur >= 0 && r.size() >= 2 && r[0] == "line") {
            pages[cur].lines.push_back(r[1]);
        } else if (cur >= 0 && r.size() >= 2 && r[0] == "plan") {
            pages[cur].kind = r[1];
        }
    }
    const Rgba paper = {250, 244, 232, 255}, ink = {58, 44, 32, 255};
    // Eight files are written even if pages.txt describes fewer; the others have only the bar and
    // the number.
    for (int p = 0; p < 8; ++p) {
        Image img(W, H, paper);
        img.FillRect(0, 0, W, 8, Rgba{196, 108, 36, 255});
        TextInBox(title, img, pages[p].title, 80, 60, 944, 130, 54, "left", ink);
        int y = 180;
        // Baselines are 34 apart from 180, so four wrapped lines end at 282; a fifth, at 316,
        // would reach the figure's area from row 300 on.
        for (const std::string& text : pages[p].lines)
            for (const std::string& l : Wrap(font, text, 24, 864)) {
                font.Draw(img, l, 80, y, 24, ink);
                y += 34;
            }
        PlanFigure(img, pages[p].kind, ink);
        const std::string num = std::to_string(p + 1) + " / 8";
        font.Draw(img, num, 944 - font.Measure(num, 18), 620, 18, ink);
        if (!WriteJpeg(ctx.outDir + "/DesPage" + std::to_string(p) + ".mnu", img, 92))
            return false;
    }
    return true;
}

// ---- other pictures ----------------------------------------------------------------------------

bool Splash(const Context& ctx, Font& title, Font& font)
{
    {
        // The horizon fraction appears again in the Silhouette call and must change with it, or
        // the building leaves the horizon.
        Image img = Backdrop(Rgba{24, 20, 40, 255}, Rgba{230, 150, 70, 255}, Rgba{48, 38, 26, 255}, 0.7, 11);
        Silhouette(img, 512, int(H * 0.7), 420, 170, 9, Rgba{18, 14, 12, 220});
        TextInBox(title, img, "PELIX", 0, 150, W, 290, 150, "centre", Rgba{255, 246, 230, 255});
        TextInBox(font, img, "a real-time architectural walkthrough", 0, 300, W, 340, 30, "centre",
                  Rgba{255, 226, 190, 255});
        if (!WriteJpeg(ctx.outDir + "/Resource.003", img, 90))
            return false;
    }
    {
        Image img = Backdrop(Rgba{18, 24, 36, 255}, Rgba{120, 130, 150, 255}, Rgba{40, 42, 36, 255}, 0.62, 12);
        Silhouette(img, 300, int(H * 0.62), 260, 110, 7, Rgba{14, 14, 16, 220});
        Silhouette(img, 740, int(H * 0.62), 200, 140, 4, Rgba{14, 14, 16, 220});
        TextInBox(title, img, "VezeRedu  and  Zoziroz", 0, 560, W, 620, 54, "centre", Rgba{246, 240, 230, 255});
        TextInBox(font, img, "two pavilions to walk through", 0, 630, W, 664, 26, "centre", Rgba{220, 214, 204, 255});
        if (!WriteJpeg(ctx.outDir + "/Resource.004", img, 90))
            return false;
    }
    const struct {
        const char* file;
        const char* name;
        Rgba sky, horizon, ground;
        int columns;
    } loads[] = {
        {"/Resource.009", "VezeRedu", {60, 40, 30, 255}, {178, 140, 70, 255}, {70, 56, 34, 255}, 9},
        {"/Resource.010", "Zoziroz", {70, 50, 40, 255}, {255, 204, 140, 255}, {90, 72, 50, 255}, 4},
    };
    for (const auto& l : loads) {
        // columns serves a second time as the grain seed, so it also keeps the two pictures' grain
        // different.
        Image img = Backdrop(l.sky, l.horizon, l.ground, 0.66, l.columns);
        Silhouette(img, 512, int(H * 0.66), 380, 150, l.columns, Rgba{24, 18, 14, 210});
        TextInBox(title, img, l.name, 0, 180, W, 290, 110, "centre", Rgba{255, 248, 236, 255});
        TextInBox(font, img, "Loading...", 0, 680, W, 716, 28, "centre", Rgba{255, 240, 220, 255});
        if (!WriteJpeg(ctx.outDir + l.file, img, 90))
            return false;
    }
    return true;
}

// Film grain that tiles: per-texel grain over periodic blotches.
bool Noise(const Context& ctx)
{
    const int n = 2048;
    std::vector<uint8_t> g(size_t(n) * n);
    Rng rng(0x401CE);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // Tiling needs cell size times period to equal the width: 16 * 128 and 4 * 512 are
            // both 2048. The per-texel grain has no neighbours to match, so it needs no wrapping.
            const double blot =
                ValueNoise(x / 16.0, y / 16.0, n / 16, 21) * 0.6 + ValueNoise(x / 4.0, y / 4.0, n / 4, 22) * 0.4;
            const double v = 0.55 * rng.Unit() + 0.45 * blot;
            g[size_t(y) * n + x] = ClampByte(v * 255);
        }
    return WritePngGray(ctx.outDir + "/Resource.008", n, n, g);
}

// The logo is drawn centred over the whole screen, so it is a full-screen picture, clear
// except for the mark in the lower right corner.
bool Logo(const Context& ctx, Font& title, Font& font)
{
    Image img(W, H, Rgba{0, 0, 0, 0});
    const int l = 820, t = 700, r = 1004, b = 748;
    img.FillRect(l, t, r, b, Rgba{20, 16, 12, 120});
    img.FillRect(l, t, l + 4, b, Rgba{230, 140, 50, 230});
    TextInBox(title, img, "PELIX", l + 14, t + 6, r - 8, t + 32, 30, "left", Rgba{255, 244, 228, 235});
    TextInBox(font, img, "demo version", l + 14, t + 32, r - 8, b - 4, 12, "left", Rgba{255, 220, 180, 220});
    return WritePng(ctx.outDir + "/Resource.012", img, true);
}

}  // namespace

bool MakePictures(const Context& ctx)
{
    Font title(FontPath("DejaVuSerif-Bold.ttf"));
    Font font(FontPath("DejaVuSans.ttf"));
    // A font that failed to open draws nothing, so without this test the pictures would be written
    // with no text.
    if (!title.Ok() || !font.Ok())
        return false;
    return Splash(ctx, title, font) && Noise(ctx) && Logo(ctx, title, font);
}

bool MakeMenus(const Context& ctx)
{
    Font title(FontPath("DejaVuSerif-Bold.ttf"));
    Font font(FontPath("DejaVuSansCondensed-Bold.ttf"));
    Font body(FontPath("DejaVuSans.ttf"));
    if (!title.Ok() || !font.Ok() || !body.Ok())
        return false;
    auto table = ReadTable(ctx.sourceDir + "/menus.txt");
    if (table.empty()) {
        std::fprintf(stderr, "zyn-content: content/menus.txt holds no labels\n");
        return false;
    }
    for (const MenuDef& m : Menus())
        if (!MakeMenu(ctx, m, table, font, title))
            return false;
    return MakePages(ctx, body, title);
}

}  // namespace content
