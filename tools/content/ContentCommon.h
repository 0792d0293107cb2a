// zyn-content shared pieces: the RGBA picture every image generator paints into, a seeded
// random generator, the FreeType text painter, and byte-exact file writers.
//
// Owned by the content generator only; the engine never includes it. Each generator part runs
// on a thread of its own and makes its own fonts and pictures; nothing here is shared.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class ZYN3DScene;

namespace content {

// SplitMix64: fixed seeds give the same stream on every machine.
class Rng {
public:
    explicit Rng(uint64_t seed) : m_state(seed) {}
    uint64_t Next()
    {
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, 1).
    double Unit() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }
    double Range(double lo, double hi) { return lo + (hi - lo) * Unit(); }

private:
    uint64_t m_state;
};

struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 255;
};

// A straight-alpha RGBA picture, rows top to bottom.
struct Image {
    int width = 0, height = 0;
    std::vector<Rgba> px;
    Image() = default;
    Image(int w, int h, Rgba fill = {}) : width(w), height(h), px(static_cast<size_t>(w) * h, fill) {}
    Rgba& At(int x, int y) { return px[static_cast<size_t>(y) * width + x]; }
    const Rgba& At(int x, int y) const { return px[static_cast<size_t>(y) * width + x]; }
    void FillRect(int x0, int y0, int x1, int y1, Rgba c);   // [x0, x1) x [y0, y1), clipped
    void BlendRect(int x0, int y0, int x1, int y1, Rgba c);  // c.a is the coverage
    void Blend(int x, int y, Rgba c, float coverage);        // source-over, clipped
    void Frame(int x0, int y0, int x1, int y1, int thickness, Rgba c);
};

// Text from a DejaVu face through FreeType. Sizes are pixel heights of the em.
class Font {
public:
    explicit Font(const std::string& file);
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;
    bool Ok() const { return m_face != nullptr; }
    // Advance width of a UTF-8 line in pixels at a size.
    int Measure(const std::string& text, int size);
    // Draws with the baseline at y; returns the pen x after the text.
    int Draw(Image& img, const std::string& text, int x, int baseline, int size, Rgba color);
    // Centres the text's box (ascent of capitals to baseline) inside a rectangle.
    void DrawCentred(Image& img, const std::string& text, int left, int top, int right, int bottom, int size,
                     Rgba color);
    // Largest size not above maxSize whose text fits into w x h.
    int FitSize(const std::string& text, int w, int h, int maxSize);

private:
    void* m_library = nullptr;
    void* m_face = nullptr;
};

std::string FontPath(const char* file);  // /usr/share/fonts/truetype/dejavu/<file>

bool WriteFile(const std::string& path, const void* data, size_t size);
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
bool ReadText(const std::string& path, std::string& out);
// Lines without comments (#) and blank lines, split into whitespace-separated words; a word in
// double quotes keeps its spaces.
std::vector<std::vector<std::string>> ReadTable(const std::string& path);

bool WritePng(const std::string& path, const Image& img, bool alpha);
bool WritePngGray(const std::string& path, int w, int h, const std::vector<uint8_t>& gray);
bool WriteJpeg(const std::string& path, const Image& img, int quality);

// Generators; each writes its files into outDir and returns false after printing why.
struct Context {
    std::string sourceDir;  // content/
    std::string outDir;     // the data directory
};
bool MakeSounds(const Context& ctx);
bool MakeMusic(const Context& ctx);
bool MakePictures(const Context& ctx);
bool MakeMenus(const Context& ctx);
bool MakeVideos(const Context& ctx);
bool MakePavilions(const Context& ctx);
// The built pavilion again as a dotXSI folder that imports into the same scene.
bool WritePavilionXsi(ZYN3DScene& scene, const std::string& folder);

// Colour helpers.
inline uint8_t ClampByte(double v) { return static_cast<uint8_t>(v <= 0 ? 0 : v >= 255 ? 255 : v + 0.5); }
Rgba Mix(Rgba a, Rgba b, double t);
Rgba ParseColour(const std::string& hex);  // RRGGBB or RRGGBBAA

}  // namespace content
