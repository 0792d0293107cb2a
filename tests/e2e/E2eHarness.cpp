#include "tests/e2e/E2eHarness.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
// After gtest: Xlib's macros (None, Bool) would rename its identifiers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO_REDEFINE
#include <stb_image.h>

namespace {
bool Exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

long FileSize(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

void RemoveTree(const std::string& path)
{
    if (DIR* d = opendir(path.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name == "." || name == "..")
                continue;
            std::string full = path + "/" + name;
            struct stat st;
            if (lstat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                RemoveTree(full);
            else
                unlink(full.c_str());
        }
        closedir(d);
    }
    rmdir(path.c_str());
}

// Runs a program to its end with the given environment additions; its exit code.
int RunAndWait(const std::vector<std::string>& argv, const std::vector<std::string>& env)
{
    pid_t pid = fork();
    if (pid == 0) {
        for (const std::string& e : env)
            putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        dup2(devnull, 2);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void StopProcess(pid_t& pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 50; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
}
}  // namespace

void E2eImage::At(int x, int y, int out[3]) const
{
    if (x < 0 || y < 0 || x >= width || y >= height) {
        out[0] = out[1] = out[2] = 0;
        return;
    }
    const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
    out[0] = p[0];
    out[1] = p[1];
    out[2] = p[2];
}

int E2eImage::AlphaAt(int x, int y) const
{
    if (alpha.empty() || x < 0 || y < 0 || x >= width || y >= height)
        return 255;
    return alpha[static_cast<size_t>(y) * width + x];
}

E2eImage E2eReadBmp(const std::string& path)
{
    E2eImage img;
    std::ifstream f(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M')
        return img;
    uint32_t offset = Le32(&bytes[10]);
    int32_t w = static_cast<int32_t>(Le32(&bytes[18]));
    int32_t h = static_cast<int32_t>(Le32(&bytes[22]));
    int bpp = bytes[28] | (bytes[29] << 8);
    if (w <= 0 || h == 0 || (bpp != 24 && bpp != 32) || w > 16384 || std::abs(h) > 16384)
        return img;
    bool bottomUp = h > 0;
    int rows = std::abs(h);
    size_t stride = (static_cast<size_t>(w) * (bpp / 8) + 3) & ~size_t(3);
    if (offset + stride * rows > bytes.size())
        return img;
    img.width = w;
    img.height = rows;
    img.rgb.resize(static_cast<size_t>(w) * rows * 3);
    for (int y = 0; y < rows; ++y) {
        const uint8_t* src = &bytes[offset + stride * (bottomUp ? rows - 1 - y : y)];
        for (int x = 0; x < w; ++x) {
            uint8_t* dst = &img.rgb[(static_cast<size_t>(y) * w + x) * 3];
            dst[0] = src[x * (bpp / 8) + 2];
            dst[1] = src[x * (bpp / 8) + 1];
            dst[2] = src[x * (bpp / 8) + 0];
        }
    }
    return img;
}

E2eImage E2eReadImage(const std::string& path)
{
    E2eImage img;
    int w = 0, h = 0, n = 0;
    stbi_uc* data = stbi_load(path.c_str(), &w, &h, &n, 4);
    if (!data)
        return img;
    img.width = w;
    img.height = h;
    const size_t pixels = static_cast<size_t>(w) * h;
    img.rgb.resize(pixels * 3);
    for (size_t i = 0; i < pixels; ++i)
        for (int c = 0; c < 3; ++c)
            img.rgb[i * 3 + c] = data[i * 4 + c];
    if (n == 2 || n == 4) {
        img.alpha.resize(pixels);
        for (size_t i = 0; i < pixels; ++i)
            img.alpha[i] = data[i * 4 + 3];
    }
    stbi_image_free(data);
    return img;
}

bool E2eNearBlended(const E2eImage& a, int ax, int ay, const E2eImage& b, int bx, int by, int tolerance)
{
    return E2eNear(a, ax, ay, b, bx, by, tolerance + (255 - b.AlphaAt(bx, by)));
}

bool E2eNear(const E2eImage& a, int ax, int ay, const E2eImage& b, int bx, int by, int tolerance)
{
    int pa[3], pb[3];
    a.At(ax, ay, pa);
    b.At(bx, by, pb);
    for (int i = 0; i < 3; ++i)
        if (std::abs(pa[i] - pb[i]) > tolerance)
            return false;
    return true;
}

double E2eAgreement(const E2eImage& a, const E2eImage& b, int tolerance, int step)
{
    if (!a.Valid() || !b.Valid())
        return 0.0;
    int w = std::min(a.width, b.width), h = std::min(a.height, b.height);
    int total = 0, agree = 0;
    for (int y = step / 2; y < h; y += step)
        for (int x = step / 2; x < w; x += step) {
            ++total;
            agree += E2eNear(a, x, y, b, x, y, tolerance) ? 1 : 0;
        }
    return total ? static_cast<double>(agree) / total : 0.0;
}

double E2eMeanDifference(const E2eImage& a, const E2eImage& b)
{
    if (!a.Valid() || a.width != b.width || a.height != b.height)
        return 255.0;
    double sum = 0;
    for (size_t i = 0; i < a.rgb.size(); ++i)
        sum += std::abs(static_cast<int>(a.rgb[i]) - static_cast<int>(b.rgb[i]));
    return sum / static_cast<double>(a.rgb.size());
}

E2eImage E2eDownsample(const E2eImage& img, int block)
{
    E2eImage out;
    if (!img.Valid() || block <= 0)
        return out;
    out.width = img.width / block;
    out.height = img.height / block;
    out.rgb.resize(static_cast<size_t>(out.width) * out.height * 3);
    for (int by = 0; by < out.height; ++by)
        for (int bx = 0; bx < out.width; ++bx)
            for (int c = 0; c < 3; ++c) {
                int sum = 0;
                for (int y = 0; y < block; ++y)
                    for (int x = 0; x < block; ++x)
                        sum += img.rgb[((static_cast<size_t>(by) * block + y) * img.width + bx * block + x) * 3 + c];
                out.rgb[(static_cast<size_t>(by) * out.width + bx) * 3 + c] =
                    static_cast<uint8_t>(sum / (block * block));
            }
    return out;
}

int E2eBestShift(const E2eImage& a, const E2eImage& b, int axis, int range)
{
    if (!a.Valid() || a.width != b.width || a.height != b.height)
        return 0;
    int best = 0;
    double bestScore = 1e30;
    for (int s = -range; s <= range; ++s) {
        double sum = 0;
        long count = 0;
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x) {
                int ax = axis == 0 ? x - s : x, ay = axis == 1 ? y - s : y;
                if (ax < 0 || ay < 0 || ax >= a.width || ay >= a.height)
                    continue;
                int pa[3], pb[3];
                a.At(ax, ay, pa);
                b.At(x, y, pb);
                sum += std::abs(pa[0] - pb[0]) + std::abs(pa[1] - pb[1]) + std::abs(pa[2] - pb[2]);
                ++count;
            }
        double score = count ? sum / count : 1e30;
        if (score < bestScore) {
            bestScore = score;
            best = s;
        }
    }
    return best;
}

double E2eRegionDifference(const E2eImage& a, const E2eImage& b, int left, int top, int right, int bottom)
{
    double sum = 0;
    long count = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) {
            int pa[3], pb[3];
            a.At(x, y, pa);
            b.At(x, y, pb);
            sum += (std::abs(pa[0] - pb[0]) + std::abs(pa[1] - pb[1]) + std::abs(pa[2] - pb[2])) / 3.0;
            ++count;
        }
    return count ? sum / count : 0.0;
}

bool E2eWriteWav(const std::string& path)
{
    const uint32_t frames = 4410;
    std::vector<uint8_t> f;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            f.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    auto u16 = [&](uint16_t v) {
        f.push_back(static_cast<uint8_t>(v));
        f.push_back(static_cast<uint8_t>(v >> 8));
    };
    auto tag = [&](const char* t) {
        for (int i = 0; i < 4; ++i)
            f.push_back(static_cast<uint8_t>(t[i]));
    };
    tag("RIFF");
    u32(36 + frames * 4);
    tag("WAVE");
    tag("fmt ");
    u32(16);
    u16(1);
    u16(2);
    u32(44100);
    u32(44100 * 4);
    u16(4);
    u16(16);
    tag("data");
    u32(frames * 4);
    for (uint32_t i = 0; i < frames; ++i) {
        auto s = static_cast<int16_t>(6000.0 * std::sin(i * 0.0627));
        u16(static_cast<uint16_t>(s));
        u16(static_cast<uint16_t>(s));
    }
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
    return static_cast<bool>(out);
}

bool E2eWriteBytes(const std::string& path, size_t count)
{
    std::ofstream out(path, std::ios::binary);
    std::string bytes(count, '\x5A');
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

E2eHarness::E2eHarness()
{
    char pattern[] = "/tmp/pelix-e2e-XXXXXX";
    if (mkdtemp(pattern))
        m_data = pattern;
    mkdir((m_data + "/Screenshots").c_str(), 0755);
}

E2eHarness::~E2eHarness()
{
    StopProcess(m_pelix);
    StopProcess(m_xvfb);
    if (!m_data.empty() && !std::getenv("PELIX_E2E_KEEP"))
        RemoveTree(m_data);
}

std::string E2eHarness::DemoDataDir()
{
    const char* over = std::getenv("PELIX_E2E_DATA");
    std::string dir = over && *over ? over : ZYN_DATA_DIR;
    return Exists(dir + "/Main_off.mnu") ? dir : std::string();
}

std::string E2eHarness::ProgramPath() { return std::string(ZYN_BIN_DIR) + "/pelix"; }

bool E2eHarness::StartX(int width, int height)
{
    // A display number of our own: free sockets only, spread by process id.
    for (int attempt = 0; attempt < 50; ++attempt) {
        int n = 200 + (getpid() * 7 + attempt) % 700;
        if (Exists("/tmp/.X11-unix/X" + std::to_string(n)) || Exists("/tmp/.X" + std::to_string(n) + "-lock"))
            continue;
        std::string display = ":" + std::to_string(n);
        std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        pid_t pid = fork();
        if (pid == 0) {
            int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 1);
            dup2(devnull, 2);
            execlp("Xvfb", "Xvfb", display.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp", "-noreset",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        for (int i = 0; i < 100; ++i) {
            if (Exists("/tmp/.X11-unix/X" + std::to_string(n))) {
                m_xvfb = pid;
                m_display = display;
                Sleep(0.2);
                return true;
            }
            if (waitpid(pid, nullptr, WNOHANG) == pid)
                break;  // lost the race for this number
            Sleep(0.05);
        }
        if (m_xvfb != pid)
            StopProcess(pid);
    }
    return false;
}

bool E2eHarness::PrepareData(const std::string& source)
{
    if (m_data.empty())
        return false;
    if (source.empty())
        return true;
    DIR* d = opendir(source.c_str());
    if (!d)
        return false;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == ".." || name == "Screenshots")
            continue;
        symlink((source + "/" + name).c_str(), (m_data + "/" + name).c_str());
    }
    closedir(d);
    return true;
}

bool E2eHarness::Launch(bool skipOpening, const std::vector<std::string>& env)
{
    std::string log = m_data + "/pelix.log";
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(m_data.c_str()) != 0)
            _exit(126);
        setenv("DISPLAY", m_display.c_str(), 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        unsetenv("SDL_VIDEODRIVER");
        setenv("PELIX_MESSAGEBOX_LOG", (m_data + "/boxes.txt").c_str(), 1);
        if (skipOpening)
            setenv("PELIX_TEST_SKIP_OPENING", "1", 1);
        else
            unsetenv("PELIX_TEST_SKIP_OPENING");
        for (const std::string& e : env)
            putenv(const_cast<char*>(e.c_str()));
        int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
        std::string program = ProgramPath();
        execl(program.c_str(), "pelix", static_cast<char*>(nullptr));
        _exit(127);
    }
    m_pelix = pid;
    m_exitCode = -1000;
    return pid > 0;
}

bool E2eHarness::Running()
{
    if (m_pelix <= 0)
        return false;
    int status = 0;
    if (waitpid(m_pelix, &status, WNOHANG) == m_pelix) {
        m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        m_pelix = -1;
        // A program that shut down with engine allocations alive fails the test, whatever else
        // it checks (the report is in builds with ZYN_LEAK_REPORT).
        const std::string leaks = LeakReport();
        if (!leaks.empty())
            ADD_FAILURE() << "pelix ended with engine allocations alive:\n" << leaks;
        return false;
    }
    return true;
}

int E2eHarness::WaitExit(double seconds)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (Running()) {
        if (std::chrono::steady_clock::now() > end)
            return -1000;
        Sleep(0.05);
    }
    return m_exitCode;
}

bool E2eHarness::Xdo(const std::string& args)
{
    std::vector<std::string> argv = {"xdotool"};
    std::istringstream words(args);
    for (std::string w; words >> w;)
        argv.push_back(w);
    return RunAndWait(argv, {"DISPLAY=" + m_display}) == 0;
}

void E2eHarness::MoveMouse(int x, int y) { Xdo("mousemove " + std::to_string(x) + " " + std::to_string(y)); }

void E2eHarness::HoldKey(const std::string& key, double seconds)
{
    Xdo("keydown " + key);
    Sleep(seconds);
    Xdo("keyup " + key);
}

E2eImage E2eHarness::Screenshot(double timeoutSeconds)
{
    char name[64];
    std::snprintf(name, sizeof name, "/Screenshots/Image%02d.bmp", m_nextShot);
    std::string path = m_data + name;
    Key("F10");
    auto start = std::chrono::steady_clock::now();
    auto end = start + std::chrono::duration<double>(timeoutSeconds);
    auto resend = start + std::chrono::seconds(2);
    long last = -1;
    while (std::chrono::steady_clock::now() < end) {
        long size = FileSize(path);
        // A key sent before the window existed is lost: ask again while nothing comes.
        if (size < 0 && std::chrono::steady_clock::now() > resend) {
            Key("F10");
            resend += std::chrono::seconds(2);
        }
        // Complete once the size stops changing and the header's picture fits.
        if (size > 54 && size == last) {
            E2eImage img = E2eReadBmp(path);
            if (img.Valid()) {
                ++m_nextShot;
                return img;
            }
        }
        last = size;
        Sleep(0.1);
    }
    return {};
}

E2eImage E2eHarness::ScreenCapture() const
{
    E2eImage img;
    Display* d = XOpenDisplay(m_display.c_str());
    if (!d)
        return img;
    const Window root = DefaultRootWindow(d);
    XWindowAttributes a{};
    XGetWindowAttributes(d, root, &a);
    if (XImage* x = XGetImage(d, root, 0, 0, a.width, a.height, AllPlanes, ZPixmap)) {
        img.width = a.width;
        img.height = a.height;
        img.rgb.resize(static_cast<size_t>(a.width) * a.height * 3);
        for (int y = 0; y < a.height; ++y)
            for (int px = 0; px < a.width; ++px) {
                const unsigned long p = XGetPixel(x, px, y);
                uint8_t* dst = &img.rgb[(static_cast<size_t>(y) * a.width + px) * 3];
                dst[0] = static_cast<uint8_t>((p & x->red_mask) >> 16);
                dst[1] = static_cast<uint8_t>((p & x->green_mask) >> 8);
                dst[2] = static_cast<uint8_t>(p & x->blue_mask);
            }
        XDestroyImage(x);
    }
    XCloseDisplay(d);
    return img;
}

std::vector<std::string> E2eHarness::MessageBoxes() const
{
    std::vector<std::string> lines;
    std::ifstream f(m_data + "/boxes.txt");
    for (std::string line; std::getline(f, line);)
        lines.push_back(line);
    return lines;
}

std::string E2eHarness::LeakReport() const
{
    const std::string log = ProgramLog();
    const size_t at = log.find("ZYN leak report:");
    return at == std::string::npos ? std::string() : log.substr(at);
}

std::string E2eHarness::ProgramLog() const
{
    std::ifstream f(m_data + "/pelix.log");
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void E2eHarness::Sleep(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }
