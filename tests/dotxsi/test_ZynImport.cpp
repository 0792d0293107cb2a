// zyn-import as a user runs it: usage and help, a file that does not parse (named with its
// place, exit 1), and the reader's fixture files imported into scene files that zyn-dump passes
// and zyn-render draws with the model in view.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <stb_image.h>

namespace {

struct ToolRun {
    int status;
    std::string out;
};

ToolRun Tool(const std::string& args)
{
    const std::string cmd = std::string(ZYN_BIN_DIR) + "/" + args + " 2>&1";
    ToolRun r{-1, {}};
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
            r.out.append(buf, n);
        const int st = pclose(p);
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    return r;
}

const std::string kFixtures = std::string(ZYN_SOURCE_DIR) + "/tests/platform/xsi/fixtures/";

TEST(ZynImport, UsageHelpAndBadFiles)
{
    EXPECT_EQ(Tool("zyn-import --help").status, 0);
    EXPECT_EQ(Tool("zyn-import").status, 2);
    EXPECT_EQ(Tool("zyn-import --bogus out.zyn x.xsi").status, 2);
    {
        FILE* f = std::fopen("zyn_import_bad.xsi", "wb");
        ASSERT_TRUE(f);
        std::fputs("xsi 0300txt 0032\n\nSI_Model MDL-A {\n  SI_Transform T { 1, 1,\n", f);
        std::fclose(f);
    }
    const ToolRun bad = Tool("zyn-import zyn_import_bad.zyn zyn_import_bad.xsi");
    EXPECT_EQ(bad.status, 1) << bad.out;
    EXPECT_NE(bad.out.find("zyn_import_bad.xsi:"), std::string::npos) << bad.out;
    EXPECT_EQ(Tool("zyn-import zyn_import_bad.zyn no_such_file.xsi").status, 1);
}

TEST(ZynImport, FixturesImportDumpAndDraw)
{
    for (const char* name : {"cube30", "frame101", "shaders35", "skin30"}) {
        const std::string out = std::string("zyn_import_") + name + ".zyn";
        const ToolRun r = Tool("zyn-import " + out + " " + kFixtures + name + ".xsi");
        ASSERT_EQ(r.status, 0) << name << "\n" << r.out;
        EXPECT_NE(r.out.find("meshes"), std::string::npos) << r.out;
        EXPECT_EQ(Tool("zyn-dump " + out).status, 0) << name;
    }
    // The room's cube sits 5 units in front of a camera at the origin looking down +z.
    const ToolRun draw = Tool(
        "zyn-render zyn_import_cube30.zyn --pos 0,0,0 --angles 0,0 --size 64x48 --fog 000000 "
        "--out zyn_import_cube30.png");
    ASSERT_EQ(draw.status, 0) << draw.out;
    int w = 0, h = 0, n = 0;
    unsigned char* px = stbi_load("zyn_import_cube30.png", &w, &h, &n, 3);
    ASSERT_TRUE(px);
    auto lit = [&](int x, int y) { return px[(y * w + x) * 3] + px[(y * w + x) * 3 + 1] > 0; };
    EXPECT_TRUE(lit(w / 2, h / 2)) << "the cube in the middle";
    EXPECT_FALSE(lit(1, 1)) << "fog colour at the corner";
    stbi_image_free(px);
}

}  // namespace
