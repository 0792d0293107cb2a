// zyn-bench on the generated demo scene along a two-line path: every figure it prints is there
// and sane (frames as asked, times and counts positive, range around the median). No timing
// thresholds: the figures are for people, the test only reads their form.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {
std::string Slurp(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// The line that starts with the label, without it; empty when missing.
std::string Field(const std::string& out, const std::string& label)
{
    const size_t at = out.find("\n" + label);
    const size_t from = out.compare(0, label.size(), label) == 0 ? label.size()
                        : at == std::string::npos                ? std::string::npos
                                                                 : at + 1 + label.size();
    if (from == std::string::npos)
        return "";
    return out.substr(from, out.find('\n', from) - from);
}
}  // namespace

TEST(ZynBench, PrintsEveryFigureAlongAPath)
{
    const std::string path = "zyn_bench_path.txt", outFile = "zyn_bench_out.txt";
    {
        std::ofstream p(path);
        p << "# the start view, then inside the hall\n55 20 -240 -0.52305 0.1721\n\n0 20 -150 0 0.1  # inside\n";
    }
    const std::string cmd = std::string(ZYN_BIN_DIR) + "/zyn-bench " + ZYN_DATA_DIR + "/VezeRedu.zyn --path " + path +
                            " --frames 5 --warmup 1 --size 160x120 > " + outFile;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    const std::string out = Slurp(outFile);
    SCOPED_TRACE(out);

    EXPECT_NE(Field(out, "scene: ").find("160x120, " + path), std::string::npos);
    int frames = 0, warmup = -1;
    ASSERT_EQ(std::sscanf(Field(out, "frames: ").c_str(), "%d (after %d warm-up)", &frames, &warmup), 2);
    EXPECT_EQ(frames, 5);
    EXPECT_EQ(warmup, 1);

    double median = 0, lowest = 0, highest = 0, run = 0;
    ASSERT_EQ(std::sscanf(Field(out, "ms a frame: ").c_str(), "median %lf, range %lf - %lf, run %lf", &median, &lowest,
                          &highest, &run),
              4);
    EXPECT_GT(lowest, 0);
    EXPECT_LE(lowest, median);
    EXPECT_LE(median, highest);
    EXPECT_GT(run, 0);

    double process = 0, thread = 0;
    ASSERT_EQ(std::sscanf(Field(out, "CPU ms a frame: ").c_str(), "process %lf, drawing thread %lf", &process, &thread),
              2);
    EXPECT_GT(thread, 0);
    EXPECT_GE(process, thread * 0.99);  // the process time holds the drawing thread's

    int meshes = 0;
    double draws = 0;
    ASSERT_EQ(std::sscanf(Field(out, "draw calls a frame: ").c_str(), "%lf (meshes drawn: %d)", &draws, &meshes), 2);
    EXPECT_GT(meshes, 10);
    EXPECT_GE(draws, meshes);  // one subset a visible mesh at least
    double gl = 0;
    ASSERT_EQ(std::sscanf(Field(out, "GL calls a frame: ").c_str(), "%lf", &gl), 1);
    EXPECT_GE(gl, meshes);  // at least one GL call a draw
}
