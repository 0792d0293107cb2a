// xsi-dump as a content author runs it: the tree of a good file, the place of a bad one, and
// the exit status (0 read, 1 not valid dotXSI, 2 unreadable).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

// `status` holds the exit code, or -1 when the command could not be started or did not end by a
// normal exit. `out` holds stdout and stderr together.
struct DumpRun {
    int status;
    std::string out;
};

DumpRun Dump(const std::string& args)
{
    // A shell runs this line, so one `args` string can carry several file names separated by
    // spaces. The redirect puts error messages into the same pipe as the tree.
    std::string cmd = std::string(ZYN_BIN_DIR "/xsi-dump ") + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    DumpRun r{-1, ""};
    if (!p)
        return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        r.out.append(buf, n);
    int st = pclose(p);
    // `pclose` gives a wait status, not the exit code, so it has to be decoded before it can be
    // compared with 0, 1 or 2.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

const std::string kFixtures = ZYN_SOURCE_DIR "/tests/platform/xsi/fixtures/";

TEST(XSIDump, PrintsTheTreeOrThePlaceAndExitsByOutcome)
{
    DumpRun help = Dump("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: xsi-dump"), std::string::npos);

    DumpRun good = Dump(kFixtures + "cube30.xsi");
    EXPECT_EQ(good.status, 0) << good.out;
    EXPECT_NE(good.out.find("[26] SI_Mesh \"MSH-Cube\"  8 positions, 6 normals"), std::string::npos) << good.out;
    EXPECT_NE(good.out.find("[31] SI_Light(spot) \"Lamp\""), std::string::npos) << good.out;
    EXPECT_NE(good.out.find("[24] SI_Material \"Wall\""), std::string::npos) << good.out;

    const std::string bad = ::testing::TempDir() + "xsi_dump_bad.xsi";
    std::ofstream(bad) << "xsi 0300txt 0032\nSI_Model M {\n SI_Transform T { 1,1,1, 0,x,0, 0,0,0 }\n}\n";
    DumpRun broken = Dump(bad);
    EXPECT_EQ(broken.status, 1);
    EXPECT_NE(broken.out.find(bad + ":3:28: SI_Transform: expected a number for the rotation, found 'x'"),
              std::string::npos)
        << broken.out;

    // The unreadable file comes first, so status 2 must survive the successful read after it.
    DumpRun missing = Dump("/nonexistent/scene.xsi " + kFixtures + "cube30.xsi");
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.out.find("/nonexistent/scene.xsi: cannot open the file"), std::string::npos);
    EXPECT_NE(missing.out.find("MSH-Cube"), std::string::npos);  // later files are still read
    std::remove(bad.c_str());
}

}  // namespace
