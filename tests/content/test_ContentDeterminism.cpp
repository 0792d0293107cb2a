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
    size_t folders = 0;
    for (const auto& e : fs::recursive_directory_iterator(a)) {
        const fs::path rel = fs::relative(e.path(), a), other = b / rel;
        if (e.is_directory()) {
            ++folders;
            continue;
        }
        ASSERT_TRUE(fs::exists(other)) << rel << " was written only once";
        EXPECT_EQ(fs::file_size(e.path()), fs::file_size(other)) << rel;
        EXPECT_TRUE(Slurp(e.path()) == Slurp(other)) << rel << " differs between runs";
        ++files;
    }
    EXPECT_EQ(files + folders,
              size_t(std::distance(fs::recursive_directory_iterator(b), fs::recursive_directory_iterator())));
    // 13 resources, 12 menu images, 8 pages, 2 scenes and the header at the top; the two dotXSI
    // folders of the pavilions.
    EXPECT_EQ(folders, 2u);
    EXPECT_GE(files, 36u + 2 * 3);
    fs::remove_all(a);
    fs::remove_all(b);
}
