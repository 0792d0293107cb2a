// The generator writes the same bytes on every run: two runs into fresh directories must agree
// file by file, and must write the same set of files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {
std::string Slurp(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

void Generate(const fs::path& dir)
{
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string cmd = std::string(ZYN_BIN_DIR) + "/zyn-content --source " + ZYN_SOURCE_DIR + "/content --out " +
                            dir.string() + " --header " + (dir / "ContentLengths.h").string() + " > /dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}
}  // namespace

TEST(ContentGenerator, TwoRunsWriteIdenticalFiles)
{
    const fs::path a = fs::current_path() / "content_run_a", b = fs::current_path() / "content_run_b";
    ASSERT_NO_FATAL_FAILURE(Generate(a));
    ASSERT_NO_FATAL_FAILURE(Generate(b));
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(a)) {
        const fs::path other = b / e.path().filename();
        ASSERT_TRUE(fs::exists(other)) << e.path().filename() << " was written only once";
        EXPECT_EQ(fs::file_size(e.path()), fs::file_size(other)) << e.path().filename();
        EXPECT_TRUE(Slurp(e.path()) == Slurp(other)) << e.path().filename() << " differs between runs";
        ++files;
    }
    EXPECT_EQ(files, size_t(std::distance(fs::directory_iterator(b), fs::directory_iterator())));
    // 13 resources, 12 menu images, 8 pages, 2 scenes and the header.
    EXPECT_EQ(files, 36u);
    fs::remove_all(a);
    fs::remove_all(b);
}
