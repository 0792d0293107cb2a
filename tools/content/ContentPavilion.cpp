// The two pavilions, built from content/<name>.txt through the engine's own scene classes and
// saved with the scene's Save: meshes in world space with no nodes, one material and one
// texture per mesh, textures painted procedurally.
//
// The walkthrough draws without lighting, so shade is baked into the textures: every element is
// split by face orientation (top, sunlit side, shaded side, underside) and each part gets the
// material's texture at that brightness.
#include <SDL.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "core/ZYNGlobals.h"
#include "core/ZYNStream.h"
#include "device/ZYN3DDevice.h"
#include "material/ZYN3DMaterials.h"
#include "mesh/ZYN3DMesh.h"
#include "platform/win32/WinWindowCore.h"
#include "scene/ZYN3DScene.h"
#include "texture/ZYN3DTexture.h"
#include "tools/content/ContentCommon.h"

namespace content {
namespace {

constexpr double kPi = 3.14159265358979323846;

struct V3 {
    double x, y, z;
};
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Its bytes go to SetVertices as they stand in Emit, so the field order must match D3DFVF_XYZ |
// D3DFVF_TEX1: three position floats, then one pair of texture coordinates.
struct Vertex {
    float x, y, z, u, v;
};
static_assert(sizeof(Vertex) == 20);

// The values index kShadeName, kShadeLevel and Builder::parts, so all of these must keep the same
// order. kShades stays last because it serves as the array size.
enum Shade { TOP, LIT, SHADE, UNDER, kShades };
const char* const kShadeName[kShades] = {"top", "lit", "shade", "under"};
// Factors applied to the painted colour before it is rounded to bytes: a channel of 200 becomes
// 172 on a lit side and 128 on a shaded one.
const double kShadeLevel[kShades] = {1.0, 0.86, 0.64, 0.5};

// Texture repeat in units, per material.
double TileSize(const std::string& m)
{
    // A face 96 units wide in paving shows 96 / 24 = 4 repeats. A name not listed here repeats
    // every 40 units.
    return m == "ground" ? 80 : m == "paving" ? 24 : m == "stone" ? 32 : m == "wood" ? 30 : m == "plaster" ? 60 : 40;
}

// The geometry of one element, split by shade.
struct Part {
    // Indices count from the start of this part's own vertices, because each part later becomes a
    // mesh of its own.
    std::vector<Vertex> v;
    std::vector<WORD> idx;
};

// Collects the geometry of one element in one material. The shape methods only append, so several
// calls on the same builder add up until Pavilion::Emit turns the parts into meshes.
class Builder {
public:
    // Horizontal direction towards the sun. Face compares its dot product with a fixed threshold
    // and does not normalise it, so its length matters as well as its direction.
    V3 sun{0.6, 0, -0.8};
    std::string material;
    Part parts[kShades];

    // A planar polygon (convex, 3 or 4 corners) that faces along outward normal n.
    void Face(std::vector<V3> p, V3 n)
    {
        // The corners may come in either winding, since the sign of this product against n decides
        // whether to reverse them. If the first three corners lie on a line the product is zero
        // and the given order stands.
        V3 c = Cross(p[1] - p[0], p[2] - p[0]);
        if (Dot(c, n) < 0)
            std::swap(p[1], p[p.size() - 1]);  // make it clockwise seen from outside
        // Ramp passes a raw cross product as the normal, so it is scaled to unit length before the
        // thresholds below are applied. A zero normal is not allowed.
        const double len = std::sqrt(Dot(n, n));
        n = {n.x / len, n.y / len, n.z / len};
        // Slopes up to 60 degrees from level count as TOP. With the default sun a wall facing -z
        // scores 0.8 and one facing +x 0.6, both LIT, while +z and -x score negative and become
        // SHADE.
        Shade s = n.y > 0.5 ? TOP : n.y < -0.5 ? UNDER : (n.x * sun.x + n.z * sun.z) > 0.15 ? LIT : SHADE;
        Part& part = parts[s];
        const double t = TileSize(material);
        // Indices are 16 bits wide, so this would wrap in a very large part. Emit refuses any part
        // with more than 65535 vertices before its indices are used.
        const WORD base = static_cast<WORD>(part.v.size());
        for (const V3& q : p) {
            double u, v;
            // Texture coordinates come from world positions, not from the corners of the face, so
            // the pattern runs on unbroken across neighbouring pieces such as the parts of a wall
            // around an opening. On upright faces v is -y, which puts the top of the texture
            // uppermost.
            if (std::fabs(n.y) > 0.5)
                u = q.x / t, v = q.z / t;
            else if (std::fabs(n.x) > std::fabs(n.z))
                u = q.z / t, v = -q.y / t;
            else
                u = q.x / t, v = -q.y / t;
            part.v.push_back({float(q.x), float(q.y), float(q.z), float(u), float(v)});
        }
        // A fan from the first corner: a quad gives 0,1,2 and 0,2,3, a triangle just 0,1,2. This
        // is why the polygon has to be convex.
        for (size_t i = 1; i + 1 < p.size(); ++i)
            part.idx.insert(part.idx.end(), {base, WORD(base + i), WORD(base + i + 1)});
    }

    // Accepts two opposite corners in any order. They are sorted first because each face below is
    // paired with a fixed outward normal that only fits when x0, y0 and z0 are the smaller values.
    void Box(double x0, double y0, double z0, double x1, double y1, double z1)
    {
        if (x0 > x1)
            std::swap(x0, x1);
        if (y0 > y1)
            std::swap(y0, y1);
        if (z0 > z1)
            std::swap(z0, z1);
        Face({{x0, y1, z0}, {x0, y1, z1}, {x1, y1, z1}, {x1, y1, z0}}, {0, 1, 0});
        if (y0 > 0.01)  // undersides on the ground are never seen
            Face({{x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}}, {0, -1, 0});
        Face({{x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0}, {x1, y0, z0}}, {0, 0, -1});
        Face({{x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}}, {0, 0, 1});
        Face({{x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}, {x0, y1, z0}}, {-1, 0, 0});
        Face({{x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, {x1, y0, z1}}, {1, 0, 0});
    }

    // A prism whose corners lie at distance r from the axis, so its flat sides are slightly
    // nearer: with 8 sides, about 0.92 r. It has a top cap but no bottom one, and needs at least 3
    // sides.
    void Column(double cx, double cz, double y0, double y1, double r, int sides)
    {
        std::vector<V3> top, bottom;
        for (int i = 0; i < sides; ++i) {
            // The extra half step turns the prism so that a flat side, not an edge, is centred on
            // the axes when the number of sides is a multiple of four.
            const double a0 = 2 * kPi * i / sides + kPi / sides, a1 = 2 * kPi * (i + 1) / sides + kPi / sides;
            const V3 p0{cx + r * std::cos(a0), 0, cz + r * std::sin(a0)},
                p1{cx + r * std::cos(a1), 0, cz + r * std::sin(a1)};
            // The angle halfway between the two corners gives the outward normal of the flat side,
            // which decides whether that side is lit or shaded.
            const double am = (a0 + a1) / 2;
            Face({{p0.x, y0, p0.z}, {p0.x, y1, p0.z}, {p1.x, y1, p1.z}, {p1.x, y0, p1.z}},
                 {std::cos(am), 0, std::sin(am)});
            top.push_back({p0.x, y1, p0.z});
        }
        // The cap is a fan of sides - 2 triangles around the first corner: 6 for an octagon.
        for (size_t i = 1; i + 1 < top.size(); ++i)
            Face({top[0], top[i], top[i + 1]}, {0, 1, 0});
    }

    // Steps rising towards dir over the rectangle.
    void Stairs(double x0, double z0, double x1, double z1, double y0, double y1, int steps, const std::string& dir)
    {
        if (x0 > x1)
            std::swap(x0, x1);
        if (z0 > z1)
            std::swap(z0, z1);
        for (int i = 0; i < steps; ++i) {
            // The height uses i + 1, so the first step already stands one riser up and the last
            // reaches y1. Four steps from 0 to 20 over a depth of 40 start at 0, 10, 20 and 30 and
            // are 5, 10, 15 and 20 high.
            const double f0 = double(i) / steps, h = y0 + (y1 - y0) * (i + 1) / steps;
            if (dir == "+z")
                Box(x0, y0, z0 + (z1 - z0) * f0, x1, h, z1);
            else if (dir == "-z")
                Box(x0, y0, z0, x1, h, z1 - (z1 - z0) * f0);
            else if (dir == "+x")
                Box(x0 + (x1 - x0) * f0, y0, z0, x1, h, z1);
            else
                Box(x0, y0, z0, x1 - (x1 - x0) * f0, h, z1);
        }
    }

    // A slab whose top rises from y0 to y1 towards dir, thickness below its top.
    void Ramp(double x0, double z0, double x1, double z1, double y0, double y1, double t, const std::string& dir)
    {
        if (x0 > x1)
            std::swap(x0, x1);
        if (z0 > z1)
            std::swap(z0, z1);
        // Corner heights: a = (x0,z0), b = (x1,z0), c = (x1,z1), d = (x0,z1).
        double a = y0, b = y0, c = y0, d = y0;
        // Raises the two corners on the side that dir points to and leaves the other two at y0. As
        // in Stairs, an unrecognised dir means -x.
        if (dir == "+z")
            c = d = y1;
        else if (dir == "-z")
            a = b = y1;
        else if (dir == "+x")
            b = c = y1;
        else
            a = d = y1;
        const V3 A{x0, a, z0}, B{x1, b, z0}, C{x1, c, z1}, D{x0, d, z1};
        // Takes whichever order of the product points upwards. The true slope normal is passed, so
        // a ramp steeper than 60 degrees is shaded like a wall.
        Face({A, D, C, B}, Cross(D - A, B - A).y > 0 ? Cross(D - A, B - A) : Cross(B - A, D - A));
        // The underside follows the slope t below the top but never goes below ground level.
        // Rising from 0 to 30 with t = 10, it lies at 0 at the low end and at 20 at the high end.
        const V3 Ab{x0, std::max(0.0, a - t), z0}, Bb{x1, std::max(0.0, b - t), z0}, Cb{x1, std::max(0.0, c - t), z1},
            Db{x0, std::max(0.0, d - t), z1};
        Face({Ab, Bb, Cb, Db}, {0, -1, 0});
        // Where the ramp tapers to nothing, an upper and a lower corner coincide and Face may find
        // no winding to test. The corners of these four sides are therefore listed already facing
        // outwards; keep that order.
        Face({Ab, A, B, Bb}, {0, 0, -1});
        Face({Db, Cb, C, D}, {0, 0, 1});
        Face({Ab, Db, D, A}, {-1, 0, 0});
        Face({Bb, B, C, Cb}, {1, 0, 0});
    }

    // An axis-aligned wall from (x0,z0) to (x1,z1) with openings {u0, u1, v0, v1} along it.
    void Wall(double x0, double z0, double x1, double z1, double y0, double y1, double t,
              std::vector<std::array<double, 4>> openings)
    {
        // The longer extent picks the axis. The end point's other coordinate is then ignored, and
        // the wall stays centred on the line through the start point with thickness t.
        const bool alongX = std::fabs(x1 - x0) >= std::fabs(z1 - z0);
        const double len = alongX ? std::fabs(x1 - x0) : std::fabs(z1 - z0);
        // Distances along the wall are measured from (x0,z0) towards the end point, so openings
        // keep their place relative to the start even when the wall runs in the negative
        // direction.
        const double sx = x1 >= x0 ? 1 : -1, sz = z1 >= z0 ? 1 : -1;
        auto piece = [&](double u0, double u1, double v0, double v1) {
            // Drops empty slivers, such as the sill of a door that starts at the floor or the gap
            // between two touching openings.
            if (u1 - u0 < 1e-3 || v1 - v0 < 1e-3)
                return;
            if (alongX)
                Box(x0 + sx * u0, v0, z0 - t / 2, x0 + sx * u1, v1, z0 + t / 2);
            else
                Box(x0 - t / 2, v0, z0 + sz * u0, x0 + t / 2, v1, z0 + sz * u1);
        };
        // The loop sweeps along the wall from its start, so openings must come in order of their
        // first distance. They must not overlap.
        std::sort(openings.begin(), openings.end());
        double u = 0;
        for (const auto& o : openings) {
            piece(u, o[0], y0, y1);
            // Below the opening comes the sill, above it the lintel. Opening heights are absolute,
            // not relative to y0. A wall 100 long and 60 high with the opening {40, 60, 0, 45}
            // gives full pieces 0-40 and 60-100 and a lintel from 45 to 60.
            piece(o[0], o[1], y0, o[2]);
            piece(o[0], o[1], o[3], y1);
            u = o[1];
        }
        piece(u, len, y0, y1);
    }

    // A hemisphere seen from inside, with a skirt below the horizon; unshaded, its texture's v
    // running from the zenith (0) to the horizon (1).
    void Dome(double cx, double cz, double radius)
    {
        const int rings = 12, segments = 32;
        // Writes straight into the full-brightness part, bypassing Face, which would split the
        // dome by orientation and turn it outwards.
        Part& part = parts[TOP];
        auto at = [&](int ring, int seg) {
            // Rings 0 to 11 go from the zenith down to the horizon in equal angles, and the extra
            // ring 12 is the skirt at 6 degrees below. Ring 5, for instance, lies at about 49
            // degrees.
            const double lat = ring == rings ? -6.0 * kPi / 180 : (kPi / 2) * (1.0 - double(ring) / (rings - 1));
            const double lon = 2 * kPi * seg / segments;
            // Held just under 1 because textures wrap: at 1 the horizon would take on the zenith
            // colour. The horizon and the skirt therefore both have v = 0.999.
            const double v = std::min(0.999, 1.0 - lat / (kPi / 2));
            return Vertex{float(cx + radius * std::cos(lat) * std::cos(lon)), float(radius * std::sin(lat)),
                          float(cz + radius * std::cos(lat) * std::sin(lon)), float(double(seg) / segments), float(v)};
        };
        for (int ring = 0; ring <= rings; ++ring)
            for (int seg = 0; seg <= segments; ++seg)
                part.v.push_back(at(ring, seg));
        // One column more than there are segments: the last repeats the positions of the first but
        // with u = 1, so the texture closes without running backwards across the seam.
        const int row = segments + 1;
        for (int ring = 0; ring < rings; ++ring)
            for (int seg = 0; seg < segments; ++seg) {
                const WORD a = WORD(ring * row + seg), b = WORD(a + 1), c = WORD(a + row), d = WORD(c + 1);
                // Clockwise seen from the centre: the inside is the front.
                part.idx.insert(part.idx.end(), {a, d, b, a, c, d});
            }
    }

    void Ground(double half, double cell, double cx, double cz)
    {
        // Lays whole cells from the negative corner, so 2 * half should be a multiple of cell to
        // cover the full square. Each cell has four vertices of its own, which limits n to 127
        // before Emit rejects the mesh.
        const int n = std::max(1, int(2 * half / cell));
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                const double xa = cx - half + i * cell, za = cz - half + j * cell;
                Face({{xa, 0, za}, {xa, 0, za + cell}, {xa + cell, 0, za + cell}, {xa + cell, 0, za}}, {0, 1, 0});
            }
    }
};

// ---- textures ----------------------------------------------------------------------------------

double Hash(int x, int y, uint32_t seed)
{
    // Unsigned arithmetic wraps by definition, so the result depends only on the inputs and every
    // run paints the same textures. The low 24 bits give a value from 0 up to but not including 1.
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return double((h ^ (h >> 16)) & 0xFFFFFF) / double(0x1000000);
}

// Periodic value noise on a grid of `period` cells across the texture.
double Noise(double u, double v, int period, uint32_t seed)
{
    const double x = u * period, y = v * period;
    const int ix = int(std::floor(x)), iy = int(std::floor(y));
    // Smoothed weights have zero slope at the grid points, which keeps the cell borders from
    // showing as creases.
    const double fx = x - ix, fy = y - iy, sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    auto at = [&](int a, int b) {
        // Wrapping the grid coordinates makes the noise tile. With period 8 and u = 0.99 the cell
        // is 7 and its right neighbour 8 becomes 0, the same value the left edge uses. The second
        // modulo handles negative coordinates.
        return Hash(((a % period) + period) % period, ((b % period) + period) % period, seed);
    };
    const double a = at(ix, iy), b = at(ix + 1, iy), c = at(ix, iy + 1), d = at(ix + 1, iy + 1);
    return (a + (b - a) * sx) * (1 - sy) + (c + (d - c) * sx) * sy;
}

double Fbm(double u, double v, int period, uint32_t seed)
{
    double s = 0, amp = 0.5;
    // The period doubles with each octave and so stays whole, which preserves the tiling. The
    // weights 0.5, 0.25, 0.125 and 0.0625 add up to 0.9375, and dividing by that brings the result
    // back to the range 0 to 1.
    for (int o = 0; o < 4; ++o, period *= 2, amp *= 0.5)
        s += amp * Noise(u, v, period, seed + o);
    return s / 0.9375;
}

// The sky's colours: the fog colour at the horizon, so the dome's foot melts into the fog.
Rgba g_skyHorizon = {178, 140, 70, 255}, g_skyZenith = {90, 110, 150, 255};

// One tile of a material, wrapping at its edges; (u, v) in [0, 1).
Rgba Paint(const std::string& m, double u, double v, int size)
{
    // The width of one texel in texture coordinates. Joints below multiply it by the same factor
    // as the coordinate they test, so their width is fixed in texels whatever the repeat count.
    const double px = 1.0 / size;
    if (m == "sky") {  // v 0 at the zenith, 1 at the horizon; clouds thin out towards it
        // The power brings the horizon colour in early: halfway down, at v = 0.5, the blend is
        // already about 0.66.
        Rgba c = Mix(g_skyZenith, g_skyHorizon, std::pow(v, 0.6));
        const double f = Fbm(u, v, 8, 91);
        // Noise below 0.52 leaves clear sky and above 0.72 gives full cloud, which is still at
        // most 45 percent opaque. At v = 0.5 the last factors cut that to about 11 percent.
        const double cloud = std::clamp((f - 0.52) / 0.2, 0.0, 1.0) * 0.45 * (1 - v) * (1 - v);
        return Mix(c, Rgba{255, 246, 232, 255}, cloud);
    }
    if (m == "stone") {  // ashlar courses with mortar joints
        const int row = int(v * 4);
        // Odd courses shift by half a block. There are four courses, an even number, so the
        // alternation also continues across the top and bottom edges of the tile.
        const double uu = std::fmod(u * 2 + (row % 2) * 0.5, 1.0), vv = std::fmod(v * 4, 1.0);
        const bool joint = vv < 4 * px * 4 || uu < 2 * px * 2;
        const double n = Fbm(u, v, 8, 11);
        if (joint)
            return {150, 136, 116, 255};
        return Mix(Rgba{196, 164, 118, 255}, Rgba{232, 206, 160, 255},
                   n * 0.9 + Hash(int(u * 2 + (row % 2) * 0.5), row, 3) * 0.3);
    }
    if (m == "paving") {  // square slabs
        const double uu = std::fmod(u * 2, 1.0), vv = std::fmod(v * 2, 1.0);
        if (uu < 3 * px * 2 || vv < 3 * px * 2)
            return {118, 108, 96, 255};
        const double n = Fbm(u, v, 16, 21);
        // The hash is constant within a slab and shifts its brightness by up to 0.1 either way,
        // while the noise varies inside it.
        return Mix(Rgba{176, 166, 150, 255}, Rgba{214, 204, 186, 255}, n + 0.2 * Hash(int(u * 2), int(v * 2), 5) - 0.1);
    }
    if (m == "plaster") {
        const double n = Fbm(u, v, 8, 31) * 0.7 + Noise(u, v, 64, 32) * 0.3;
        return Mix(Rgba{222, 206, 184, 255}, Rgba{246, 236, 218, 255}, n);
    }
    if (m == "wood") {  // planks along u with grain
        const double plank = std::fmod(v * 6, 1.0);
        if (plank < 2 * px * 6)
            return {70, 44, 26, 255};
        const int k = int(v * 6);
        // Three whole waves along u keep the grain continuous at the tile's edges, and the noise
        // bends them. The plank number k shifts both noise and phase so that planks differ; v + k
        // * 0.13 may pass 1, which Noise wraps.
        const double grain = 0.5 + 0.5 * std::sin((u * 2 * kPi * 3) + 14 * Fbm(u, v + k * 0.13, 4, 41) + k);
        return Mix(Rgba{122, 78, 44, 255}, Rgba{176, 120, 72, 255}, 0.6 * grain + 0.4 * Hash(k, 0, 7));
    }
    if (m == "glass") {  // tinted panes with streaks of reflected sky
        const double uu = std::fmod(u * 2, 1.0), vv = std::fmod(v * 2, 1.0);
        if (uu < 4 * px * 2 || vv < 4 * px * 2)
            return {60, 62, 60, 255};
        // Whole cycles in both u and v, so the diagonal streaks meet at the tile's edges.
        const double streak = 0.5 + 0.5 * std::sin(2 * kPi * (u + v) * 2);
        return Mix(Rgba{70, 104, 112, 255}, Rgba{170, 200, 206, 255}, 0.3 * streak + 0.3 * Fbm(u, v, 4, 51));
    }
    if (m == "metal") {
        return Mix(Rgba{70, 72, 76, 255}, Rgba{120, 122, 128, 255}, Fbm(u, v, 16, 61));
    }
    if (m == "hedge") {
        const double n = Fbm(u, v, 16, 71);
        return Mix(Rgba{40, 70, 30, 255}, Rgba{96, 130, 60, 255}, n * 1.2 - 0.1);
    }
    // ground: dry grass with earth patches
    const double n = Fbm(u, v, 8, 81), fine = Noise(u, v, 128, 82);
    // Also reached by any material name not matched above. Such a name looks like ground but gets
    // the default texture size and repeat.
    Rgba grass = Mix(Rgba{112, 120, 60, 255}, Rgba{170, 164, 90, 255}, 0.7 * n + 0.3 * fine);
    // Earth shows only where the noise exceeds 0.55: at 0.75 the blend is half earth.
    return Mix(grass, Rgba{150, 120, 84, 255}, std::max(0.0, Fbm(u, v, 4, 83) - 0.55) * 2.5);
}

// Describes a texture with a whole mip chain and paints every level (each level a box-filtered
// copy of the one above, so the chain is what a loader would build).
ZYN3DTexture* MakeTexture(ZYN3DScene& scene, const std::string& name, const std::string& material, double level)
{
    const int size = material == "ground" ? 512 : 256;
    auto* tex = static_cast<ZYN3DTexture*>(scene.CreateObject(name.c_str(), ZYN3DScene::LIST_TEXTURES));
    if (!tex)
        return nullptr;
    ZYN3DTextureDesc d;
    d.width = d.height = size;
    d.mipLevels = 0;
    // Counts the levels down to 1 x 1: 9 for a size of 256, 10 for 512.
    for (int s = size; s >= 1; s /= 2)
        ++d.mipLevels;
    d.format = D3DFMT_A8R8G8B8;
    d.adjustToDevice = 0;
    HRESULT hr = tex->Describe(d);
    if (FAILED(hr)) {
        std::fprintf(stderr, "zyn-content: describing the texture %s failed: 0x%08X\n", name.c_str(), unsigned(hr));
        return nullptr;
    }
    // The working image stays in doubles through the whole chain, so each level is averaged from
    // unrounded values and rounding errors do not build up.
    std::vector<double> rgb(size_t(size) * size * 3);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // Sampling at texel centres keeps both coordinates strictly between 0 and 1.
            const Rgba c = Paint(material, (x + 0.5) / size, (y + 0.5) / size, size);
            double* p = &rgb[(size_t(y) * size + x) * 3];
            p[0] = c.r * level, p[1] = c.g * level, p[2] = c.b * level;
        }
    int s = size;
    for (UINT l = 0; l < tex->GetLevelCount(); ++l) {
        const ZYN3DTextureLevel* info = tex->GetLevel(l);
        BYTE* bits = tex->GetLevelData(l);
        // The loops below write s texels in each of s rows, so a level with another width than
        // expected must stop the work here.
        if (!info || !bits || int(info->width) != s)
            return nullptr;
        for (int y = 0; y < s; ++y)
            for (int x = 0; x < s; ++x) {
                const double* p = &rgb[(size_t(y) * s + x) * 3];
                // Rows are pitch bytes apart, which may be more than width * 4, so the row address
                // must not be derived from the width.
                BYTE* q = bits + size_t(y) * info->pitch + size_t(x) * 4;
                q[0] = ClampByte(p[2]), q[1] = ClampByte(p[1]), q[2] = ClampByte(p[0]), q[3] = 255;  // B G R A
            }
        if (s == 1)
            break;
        const int h = s / 2;
        std::vector<double> next(size_t(h) * h * 3);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < h; ++x)
                for (int c = 0; c < 3; ++c)
                    next[(size_t(y) * h + x) * 3 + c] =
                        (rgb[((size_t(2 * y) * s) + 2 * x) * 3 + c] + rgb[((size_t(2 * y) * s) + 2 * x + 1) * 3 + c] +
                         rgb[((size_t(2 * y + 1) * s) + 2 * x) * 3 + c] +
                         rgb[((size_t(2 * y + 1) * s) + 2 * x + 1) * 3 + c]) /
                        4;
        rgb.swap(next);
        s = h;
    }
    return tex;
}

// ---- the scene ---------------------------------------------------------------------------------

class Pavilion {
public:
    explicit Pavilion(ZYN3DScene& scene) : m_scene(scene) {}

    // Makes each material and shade pair once, under a key such as "stone.lit", and returns the
    // cached one afterwards. Texture and material share that name but sit in different scene
    // lists. Returns null on failure and caches nothing.
    ZYN3DMaterial* MaterialFor(const std::string& material, Shade shade)
    {
        const std::string key = material + "." + kShadeName[shade];
        auto it = m_materials.find(key);
        if (it != m_materials.end())
            return it->second;
        ZYN3DTexture* tex = MakeTexture(m_scene, key, material, kShadeLevel[shade]);
        if (!tex)
            return nullptr;
        auto* mat = static_cast<ZYN3DMaterial*>(m_scene.CreateObject(key.c_str(), ZYN3DScene::LIST_MATERIALS));
        if (!mat || FAILED(mat->SetStageTexture(tex, 0)))
            return nullptr;
        // White, so that the material adds no tint of its own to the texture.
        mat->SetDiffuse(1, 1, 1, 1);
        mat->SetAmbient(1, 1, 1, 1);
        m_materials[key] = mat;
        return mat;
    }

    // Turns each part that has triangles into a mesh named after the element and the shade, such
    // as "Ground.top". Stops at the first failure; meshes made before it stay in the scene.
    bool Emit(const std::string& name, Builder& b)
    {
        for (int s = 0; s < kShades; ++s) {
            Part& p = b.parts[s];
            if (p.idx.empty())
                continue;
            if (p.v.size() > 0xFFFF) {
                std::fprintf(stderr, "zyn-content: %s has too many vertices for one mesh\n", name.c_str());
                return false;
            }
            const std::string meshName = name + "." + kShadeName[s];
            auto* mesh = static_cast<ZYN3DMesh*>(m_scene.CreateObject(meshName.c_str(), ZYN3DScene::LIST_MESHES));
            ZYN3DMaterial* mat = MaterialFor(b.material, Shade(s));
            if (!mesh || !mat) {
                std::fprintf(stderr, "zyn-content: creating %s failed\n", meshName.c_str());
                return false;
            }
            ZYN3DMeshFormat f;
            f.fvf = D3DFVF_XYZ | D3DFVF_TEX1;
            // The format comes first because it tells the mesh how to read the vertices, and the
            // subset must exist before it can take a material. Each step runs only if the previous
            // one succeeded, so hr keeps the first error.
            HRESULT hr = mesh->SetFormat(f);
            if (SUCCEEDED(hr))
                hr = mesh->SetVertices(DWORD(p.v.size()), 0, p.v.data());
            if (SUCCEEDED(hr))
                hr = mesh->SetSubset(0, DWORD(p.idx.size()), p.idx.data(), D3DPT_TRIANGLELIST);
            if (SUCCEEDED(hr))
                hr = mesh->SetSubsetMaterial(0, mat);
            if (FAILED(hr)) {
                std::fprintf(stderr, "zyn-content: filling %s failed: 0x%08X\n", meshName.c_str(), unsigned(hr));
                return false;
            }
            ++m_meshes;
            m_triangles += p.idx.size() / 3;
        }
        return true;
    }

    // Handles the entries in order. Offset and sun entries produce no geometry but apply to the
    // entries after them, so their position in the file matters. Any malformed or unknown entry
    // ends the build with false.
    bool Build(const std::string& file)
    {
        auto rows = ReadTable(file);
        if (rows.empty()) {
            std::fprintf(stderr, "zyn-content: %s describes nothing\n", file.c_str());
            return false;
        }
        double ox = 0, oz = 0;
        V3 sun{0.6, 0, -0.8};
        int line = 0;
        for (auto& r : rows) {
            ++line;
            // A missing word reads as 0, and so does one that is not a number. The word counts are
            // checked separately by need.
            auto num = [&](size_t i) { return i < r.size() ? std::atof(r[i].c_str()) : 0.0; };
            // The count includes the keyword itself: a box needs 9 words, its keyword plus 8
            // values.
            auto need = [&](size_t n) {
                if (r.size() >= n)
                    return true;
                std::fprintf(stderr, "zyn-content: %s: entry %d (%s) needs %zu words\n", file.c_str(), line,
                             r[0].c_str(), n);
                return false;
            };
            const std::string& k = r[0];
            if (k == "offset") {
                if (!need(3))
                    return false;
                // Replaces the previous offset, it does not add to it. The offset moves x and z
                // only; heights are taken as written.
                ox = num(1), oz = num(2);
                continue;
            }
            if (k == "sun") {
                if (!need(3))
                    return false;
                sun = {num(1), 0, num(2)};
                continue;
            }
            Builder b;
            b.sun = sun;
            std::string name;
            if (k == "sky") {
                if (!need(6))
                    return false;
                // Paint reads these globals, so they must be set before Emit asks for the sky
                // material. That material is cached, so a second sky entry in the same file would
                // keep the colours of the first.
                g_skyHorizon = ParseColour(r[4]);
                g_skyZenith = ParseColour(r[5]);
                b.material = "sky";
                name = "Sky";
                b.Dome(num(2) + ox, num(3) + oz, num(1));
            } else if (k == "ground") {
                if (!need(6))
                    return false;
                b.material = r[1];
                name = "Ground";
                b.Ground(num(2), num(3), num(4) + ox, num(5) + oz);
            } else if (k == "box") {
                if (!need(9))
                    return false;
                name = r[1], b.material = r[2];
                b.Box(num(3) + ox, num(4), num(5) + oz, num(6) + ox, num(7), num(8) + oz);
            } else if (k == "wall") {
                if (!need(10))
                    return false;
                name = r[1], b.material = r[2];
                std::vector<std::array<double, 4>> openings;
                // Each opening takes five words, the keyword and four numbers. The loop ends at
                // the first incomplete group or at any other word, so one opening needs at least
                // 15 words in the entry.
                for (size_t i = 10; i + 4 < r.size() + 0 && r[i] == "opening"; i += 5)
                    openings.push_back({num(i + 1), num(i + 2), num(i + 3), num(i + 4)});
                b.Wall(num(3) + ox, num(4) + oz, num(5) + ox, num(6) + oz, num(7), num(8), num(9), openings);
            } else if (k == "columns") {
                if (!need(12))
                    return false;
                const int count = std::max(1, int(num(7)));
                for (int i = 0; i < count; ++i) {
                    Builder c;
                    c.sun = sun, c.material = r[2];
                    // Spreads the columns evenly with one at each end: three columns from x = 0 to
                    // x = 100 stand at 0, 50 and 100. A single column stands at the start and
                    // avoids a division by zero.
                    const double f = count > 1 ? double(i) / (count - 1) : 0.0;
                    const double x = num(3) + (num(5) - num(3)) * f + ox, z = num(4) + (num(6) - num(4)) * f + oz;
                    const int sides = int(num(11));
                    // Here the radius is half the side length, so a square base with the same
                    // value as a round column encloses it completely.
                    if (sides == 4)  // square bases
                        c.Box(x - num(10), num(8), z - num(10), x + num(10), num(9), z + num(10));
                    else
                        c.Column(x, z, num(8), num(9), num(10), std::max(3, sides));
                    // Each column gets its own builder and its own numbered meshes, counting from
                    // 1. The shared builder b stays empty, so the entry skips the common Emit at
                    // the end of the loop.
                    if (!Emit(r[1] + std::to_string(i + 1), c))
                        return false;
                }
                continue;
            } else if (k == "stairs") {
                if (!need(11))
                    return false;
                name = r[1], b.material = r[2];
                b.Stairs(num(3) + ox, num(4) + oz, num(5) + ox, num(6) + oz, num(7), num(8), std::max(1, int(num(9))),
                         r[10]);
            } else if (k == "ramp") {
                if (!need(11))
                    return false;
                name = r[1], b.material = r[2];
                b.Ramp(num(3) + ox, num(4) + oz, num(5) + ox, num(6) + oz, num(7), num(8), num(9), r[10]);
            } else {
                std::fprintf(stderr, "zyn-content: %s: unknown entry \"%s\"\n", file.c_str(), k.c_str());
                return false;
            }
            if (!Emit(name, b))
                return false;
        }
        return true;
    }

    DWORD meshes() const { return m_meshes; }
    size_t triangles() const { return m_triangles; }
    // MaterialFor makes exactly one texture for each cached material, so the size of the cache is
    // also the texture count.
    size_t textures() const { return m_materials.size(); }

private:
    ZYN3DScene& m_scene;
    // Plain pointers to objects created through the scene, so the cache must not be used once the
    // scene has been emptied.
    std::map<std::string, ZYN3DMaterial*> m_materials;
    DWORD m_meshes = 0;
    size_t m_triangles = 0;
};

// Always returns false, so a caller can report an error and return in one statement.
bool Fail(const char* what, HRESULT hr)
{
    std::fprintf(stderr, "zyn-content: %s failed: 0x%08X\n", what, unsigned(hr));
    return false;
}

bool BuildAll(const Context& ctx, ZYN3DDevice& device)
{
    for (const char* name : {"VezeRedu", "Zoziroz"}) {
        ZYN3DScene scene;
        scene.SetName(name);
        // Must come before Build, which describes textures and fills meshes in this scene.
        if (FAILED(scene.SetDevice(&device)))
            return Fail("attaching the scene", E_FAIL);
        Pavilion p(scene);
        if (!p.Build(ctx.sourceDir + "/" + name + ".txt"))
            return false;
        const std::string path = ctx.outDir + "/" + name + ".zyn";
        ZYNStream s;
        HRESULT hr = s.Open(ZYNSource::File(path.c_str()), GENERIC_WRITE);
        if (FAILED(hr)) {
            std::fprintf(stderr, "zyn-content: cannot write %s: 0x%08X\n", path.c_str(), unsigned(hr));
            return false;
        }
        hr = Persist(&scene, &s);
        // Closed before the result is checked, so the file is released on failure too.
        s.Close();
        if (FAILED(hr))
            return Fail("saving the pavilion", hr);
        std::printf("zyn-content: %s.zyn: %u meshes, %zu triangles, %zu textures\n", name, unsigned(p.meshes()),
                    p.triangles(), p.textures());
        // Reads the scene's contents, so it has to run before RemoveAll empties the scene.
        if (!WritePavilionXsi(scene, ctx.outDir + "/" + name))
            return Fail("writing the dotXSI folder", E_FAIL);
        scene.RemoveAll(ZYN3DScene::kMaskAll);
    }
    return true;
}

}  // namespace

// Textures are described on a device (their level layout is the device's), so this part runs
// a headless one, made as the program makes it, on a small hidden window.
bool MakePavilions(const Context& ctx)
{
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr,
                     "zyn-content: no video driver for the pavilions' textures: %s (try SDL_VIDEODRIVER=offscreen)\n",
                     SDL_GetError());
        return false;
    }
    SDL_Window* window = SDL_CreateWindow("zyn-content", 0, 0, 64, 48, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window) {
        std::fprintf(stderr, "zyn-content: cannot create a window: %s\n", SDL_GetError());
        return false;
    }
    HWND hwnd = WinWrapSDLWindow(window);
    bool ok = false;
    HRESULT hr = ZYNEngineInit(false);
    if (FAILED(hr)) {
        ok = Fail("engine start", hr);
    } else {
        {
            // The inner scope destroys the device before ZYNEngineShutdown runs.
            ZYN3DDevice device;
            device.SetName("Primary");
            if (FAILED(hr = device.Run(false, false)))
                return Fail("Direct3D start (is libzyn_d3d9.so built?)", hr);
            device.SetFullScreen(false);
            device.SetWindowedSize(64, 48);
            D3DDISPLAYMODE desktop = {};
            // Only the desktop's pixel format is of interest; the size is replaced by that of the
            // small window.
            device.GetDesktopMode(&desktop, false);
            desktop.Width = 64;
            desktop.Height = 48;
            device.SetDisplayMode(desktop, desktop.Format);
            // BuildAll needs a working device, so it runs only after these settings have been
            // applied.
            if (FAILED(hr = device.ApplySettings(hwnd, false, false, false)))
                ok = Fail("device creation", hr);
            else
                ok = BuildAll(ctx, device);
            device.Shutdown();
        }
        ZYNEngineShutdown();
    }
    // Taken down in reverse order of creation: the wrapper goes while its window still exists, and
    // the window before the video subsystem.
    WinUnwrapWindow(hwnd);
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return ok;
}

}  // namespace content
