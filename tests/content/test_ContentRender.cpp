// Both pavilions load in zyn-dump and zyn-render; from their start views the pictures show a
// building (many colours in the middle, nothing black) under a sky dome that fades into the fog
// colour at the horizon.
#include <gtest/gtest.h>

#include <stb_image.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>

#include "tests/content/ContentViews.h"

TEST(ContentRender, StartViewsShowTheBuildingInFog)
{
    for (const ContentView& v : kContentViews) {
        const std::string scene = std::string(ZYN_DATA_DIR) + "/" + v.name + ".zyn";
        const std::string dump = std::string(ZYN_BIN_DIR) + "/zyn-dump " + scene + " > /dev/null";
        EXPECT_EQ(std::system(dump.c_str()), 0) << dump;
        const std::string png = std::string("content_") + v.name + ".png";
        const std::string cmd = std::string(ZYN_BIN_DIR) + "/zyn-render " + scene + " --pos " + v.pos + " --angles " +
                                v.angles + " --size 512x384 --fog " + v.fog + " --out " + png;
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        int w = 0, h = 0, n = 0;
        unsigned char* img = stbi_load(png.c_str(), &w, &h, &n, 3);
        ASSERT_NE(img, nullptr) << png;
        ASSERT_EQ(w, 512);
        ASSERT_EQ(h, 384);
        auto at = [&](int x, int y) { return img + (size_t(y) * w + x) * 3; };
        auto near = [&](const unsigned char* p, int tol) {
            return std::abs(p[0] - v.r) <= tol && std::abs(p[1] - v.g) <= tol && std::abs(p[2] - v.b) <= tol;
        };
        // The walkthrough clears to black, so the sky must be geometry: the top row is not the
        // clear colour (zyn-render clears to the fog colour) but a fogged sky close to it.
        int drawn = 0;
        for (int x = 0; x < w; ++x) {
            drawn += !near(at(x, 0), 1);
            EXPECT_TRUE(near(at(x, 0), 90)) << v.name << " sky at x " << x;
        }
        EXPECT_GT(drawn, w * 9 / 10) << v.name << ": no sky drawn";
        // Down the left edge (clear of both buildings), where the sky meets the far ground at
        // the far plane, the picture is the fog colour.
        int closest = 255;
        for (int y = 0; y < h; ++y) {
            const unsigned char* p = at(2, y);
            closest = std::min(closest, std::max({std::abs(p[0] - v.r), std::abs(p[1] - v.g), std::abs(p[2] - v.b)}));
        }
        EXPECT_LE(closest, 10) << v.name << ": the horizon is not fogged";
        // Nothing is black, and the middle third shows many colours (the building, not fog).
        size_t black = 0;
        std::set<int> colours;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const unsigned char* p = at(x, y);
                black += p[0] < 16 && p[1] < 16 && p[2] < 16;
                if (y > h / 3 && y < 2 * h / 3 && x > w / 3 && x < 2 * w / 3)
                    colours.insert((p[0] >> 3) << 10 | (p[1] >> 3) << 5 | (p[2] >> 3));
            }
        EXPECT_EQ(black, 0u) << v.name;
        EXPECT_GT(colours.size(), 40u) << v.name;
        size_t fogged = 0;
        for (int y = h / 3; y < 2 * h / 3; ++y)
            for (int x = w / 3; x < 2 * w / 3; ++x)
                fogged += near(at(x, y), 4);
        EXPECT_LT(fogged, size_t(w / 3) * (h / 3) / 4) << v.name << ": the building is missing from the view";
        stbi_image_free(img);
    }
}
