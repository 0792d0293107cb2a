// The "Options" menu changes what it says: the same mouse movement turns farther at a faster
// speed, antialiasing really multisamples the pavilion, and "sound off" silences the music (heard
// through SDL's disk audio driver). Also the second pavilion's own loading picture and its fade.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/E2eScreens.h"

namespace {
// Option buttons.
constexpr int kSpeedSlow = 0, kSpeedFast = 2, kAntialiasHigh = 5, kSoundOn = 6, kSoundOff = 7;

// Turns are measured on 2 x 2 block averages of a band across the middle of the view: fine
// enough for a slow turn of a few pixels, and the building fills the band.
constexpr int kTurnBlock = 2, kTurnBandTop = 160, kTurnBandBottom = 600;

long FileSize(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// Largest sample magnitude in [from, to) of a raw 16-bit little-endian file; -1 when unreadable.
int Peak(const std::string& path, long from, long to)
{
    from &= ~1L;
    if (from < 0 || to <= from)
        return -1;
    std::ifstream f(path, std::ios::binary);
    f.seekg(from);
    std::vector<char> bytes(static_cast<size_t>(to - from));
    if (!f.read(bytes.data(), static_cast<std::streamsize>(bytes.size())))
        return -1;
    int peak = 0;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        auto s = static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8));
        peak = std::max(peak, std::abs(static_cast<int>(s)));
    }
    return peak;
}

// The frame rate the program shows while F7 is held: its digits, 14 by 32 pixels from the digits
// bitmap (resource 145, one bit a pixel), drawn white from (10, 0) to the right. -1 when unread.
class FpsReader {
public:
    FpsReader()
    {
        std::ifstream f(std::string(ZYN_SOURCE_DIR) + "/resources/digits145.bmp", std::ios::binary);
        std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        auto u32 = [&](size_t at) {
            uint32_t v = 0;
            for (size_t i = 4; i-- > 0;)
                v = v << 8 | (at + i < b.size() ? b[at + i] : 0u);
            return v;
        };
        if (b.size() < 62 || b[0] != 'B' || b[1] != 'M' || (b[28] | b[29] << 8) != 1)
            return;
        const size_t bits = u32(10), palette = 14 + u32(14);
        const int width = static_cast<int>(u32(18)), height = static_cast<int>(u32(22));
        const size_t stride = (static_cast<size_t>(width) + 31) / 32 * 4;
        if (width < 10 * kWidth || height != kHeight || palette + 8 > b.size() || bits + stride * kHeight > b.size())
            return;
        // The palette entry that is white stands for the lit pixels.
        const int lit = b[palette + 4] + b[palette + 5] + b[palette + 6] > b[palette] + b[palette + 1] + b[palette + 2];
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < 10 * kWidth; ++x) {
                const uint8_t byte = b[bits + stride * (kHeight - 1 - y) + x / 8];
                m_lit[y][x] = ((byte >> (7 - x % 8)) & 1) == lit;
            }
        m_ok = true;
    }

    int Read(const E2eImage& shot) const
    {
        if (!m_ok)
            return -1;
        int value = -1;
        for (int slot = 0; slot < 10; ++slot) {
            int best = -1, bestMatches = 0;
            for (int d = 0; d < 10; ++d) {
                int matches = 0;
                for (int y = 0; y < kHeight; ++y)
                    for (int x = 0; x < kWidth; ++x) {
                        int p[3];
                        shot.At(10 + kWidth * slot + x, y, p);
                        matches += (p[0] >= 250 && p[1] >= 250 && p[2] >= 250) == m_lit[y][kWidth * d + x];
                    }
                if (matches > bestMatches) {
                    bestMatches = matches;
                    best = d;
                }
            }
            if (bestMatches < kWidth * kHeight * 97 / 100)
                break;
            value = (value < 0 ? 0 : value * 10) + best;
        }
        return value;
    }

private:
    static constexpr int kWidth = 14, kHeight = 32;
    bool m_ok = false;
    bool m_lit[kHeight][10 * kWidth] = {};
};

int Luma(const E2eImage& img, int x, int y)
{
    int p[3];
    img.At(x, y, p);
    return (p[0] * 3 + p[1] * 6 + p[2]) / 10;
}

// Pixels on a strong edge (the neighbours on its two sides, left and right or above and below,
// differ by 60 or more in luma) whose own value lies well inside that step: the partly covered
// pixels that multisampling blends. Without it an edge pixel takes one side's colour, and only
// texture detail and the faint noise overlay leave a few in between. The logo overlay (a
// screen-sized picture, opaque where the logo is), whose lettering is smooth anyway, is left out.
long BlendedEdgePixels(const E2eImage& img, const E2eImage& logo)
{
    long count = 0;
    for (int y = 1; y < img.height - 1; ++y)
        for (int x = 1; x < img.width - 1; ++x) {
            if (logo.AlphaAt(x, y) || logo.AlphaAt(x - 1, y) || logo.AlphaAt(x + 1, y) || logo.AlphaAt(x, y - 1) ||
                logo.AlphaAt(x, y + 1))
                continue;
            const int c = Luma(img, x, y);
            for (int across = 0; across < 2; ++across) {
                const int a = across ? Luma(img, x, y - 1) : Luma(img, x - 1, y);
                const int b = across ? Luma(img, x, y + 1) : Luma(img, x + 1, y);
                const int step = std::abs(a - b);
                if (step >= 60 && (c - a) * (c - b) < 0 && std::min(std::abs(c - a), std::abs(c - b)) * 4 >= step) {
                    ++count;
                    break;
                }
            }
        }
    return count;
}

class E2eOptions : public E2eScreenTest {
protected:
    void Boot(const std::vector<std::string>& env = {})
    {
        Start(true, env);
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(WaitFor("Main_off.mnu").Valid()) << h.ProgramLog();
    }

    // From "Main": opens "Options" and clicks the buttons; the menu stays until "Back".
    void OpenOptions()
    {
        Click(kMainOptions);
        WaitFor("Options_off.mnu");
    }
    void BackToMain()
    {
        Click(kOptions[8]);
        WaitFor("Main_off.mnu");
    }
    void SetOptions(const std::vector<int>& buttons)
    {
        OpenOptions();
        for (int b : buttons)
            Click(kOptions[b]);
        h.MoveMouse(10, 10);
        for (int b : buttons)
            EXPECT_TRUE(WaitLit("Options", kOptions[b])) << "button " << b << " is not lit";
        BackToMain();
    }

    // Opens a pavilion and waits out the loading picture and the input lock, two seconds from a
    // moment before the first screenshot.
    void Enter(const E2eButton& pavilion)
    {
        ASSERT_TRUE(OpenPavilion(pavilion).Valid()) << h.ProgramLog();
        E2eHarness::Sleep(2.2);
    }

    // From the first screenshot of a pavilion: its loading picture (and not the other's) covers
    // the screen, only fades, and is gone after two seconds. The share of the picture in each view
    // is how far the view lies from the settled one, relative to the picture (block averages hide
    // the noise overlay). A view's time is that of asking for it, counted from the arrival of the
    // first, so no frame is later in the fade than its time says. Takes three seconds; a slow
    // build may see only the ends of the fade.
    void ExpectPictureFades(const E2eImage& first, const std::string& own, const std::string& other)
    {
        const auto shown = std::chrono::steady_clock::now();
        const E2eImage& picture = Image(own);
        const double agreeOwn = E2eAgreement(first, picture, kE2eTolerance);
        const double agreeOther = E2eAgreement(first, Image(other), kE2eTolerance);
        EXPECT_GT(agreeOwn, 0.8) << "the first frames do not show " << own;
        EXPECT_LT(agreeOther, agreeOwn - 0.3) << "they look like " << other;

        std::vector<std::pair<double, E2eImage>> views = {{0.0, E2eDownsample(first, 8)}};
        for (double t = 0; t < 3.0 && h.Running();) {
            t = std::chrono::duration<double>(std::chrono::steady_clock::now() - shown).count();
            views.emplace_back(t, E2eDownsample(h.Screenshot(), 8));
        }
        ASSERT_GE(views.size(), 3u);
        const E2eImage& settled = views.back().second;
        const double full = E2eMeanDifference(E2eDownsample(picture, 8), settled);
        ASSERT_GT(full, 10.0) << "the pavilion looks like its loading picture";
        std::string curve;
        bool fading = true, gone = true;
        double previous = 1.0;
        for (const auto& [t, view] : views) {
            const double share = E2eMeanDifference(view, settled) / full;
            char item[32];
            std::snprintf(item, sizeof item, " %.2fs:%.2f", t, share);
            curve += item;
            fading = fading && share < previous + 0.05;
            previous = share;
            if (t >= 2.2)
                gone = gone && share < 0.05;
        }
        std::printf("%s: agreement %.2f (%s %.2f); share of the screen%s\n", own.c_str(), agreeOwn, other.c_str(),
                    agreeOther, curve.c_str());
        EXPECT_TRUE(fading) << "the picture came back:" << curve;
        EXPECT_TRUE(gone) << "still there after two seconds:" << curve;
    }
    void LeavePavilion()
    {
        Escape();
        E2eHarness::Sleep(0.5);
        Click(kPavExitYes);
        WaitFor("Main_off.mnu");
    }

    // The horizontal shift in pixels of the view from a screenshot to after the same small mouse
    // movement to the right, given in steps that land in different frames, and the frame rate
    // shown meanwhile: the turn scales with the frame time. R puts the view back.
    struct Turn {
        int shift = 0, fps = -1;
    };
    Turn MeasureTurn(const E2eImage& before)
    {
        h.Xdo("keydown F7");
        for (int i = 0; i < 5; ++i) {
            h.Xdo("mousemove_relative -- 4 0");
            E2eHarness::Sleep(0.08);
        }
        E2eHarness::Sleep(0.3);
        E2eImage after = h.Screenshot();
        h.Xdo("keyup F7");
        h.HoldKey("r", 0.1);
        return {kTurnBlock * E2eBestShift(Band(before), Band(after), 0, 300 / kTurnBlock), m_fps.Read(after)};
    }
    static E2eImage Band(const E2eImage& shot)
    {
        E2eImage band;
        if (!shot.Valid() || shot.height < kTurnBandBottom)
            return band;
        band.width = shot.width;
        band.height = kTurnBandBottom - kTurnBandTop;
        const auto row = static_cast<size_t>(shot.width) * 3;
        band.rgb.assign(shot.rgb.begin() + static_cast<long>(row * kTurnBandTop),
                        shot.rgb.begin() + static_cast<long>(row * kTurnBandBottom));
        return E2eDownsample(band, kTurnBlock);
    }

    FpsReader m_fps;

    std::string AudioFile() const { return h.DataDir() + "/audio.raw"; }
    // The loudest sample the program plays over the next seconds.
    int PeakOver(double seconds)
    {
        long from = FileSize(AudioFile());
        E2eHarness::Sleep(seconds);
        return Peak(AudioFile(), from, FileSize(AudioFile()));
    }
};

// Zoziroz, the second pavilion, with each setting in turn (antialiasing is off until the last).
// Each visit looks at the same view, the start, once the picture is gone. The turn for a mouse
// movement also scales with the frame time, which other work on the machine changes from visit to
// visit, so turns are compared per millisecond of the frame time that the program shows.
TEST_F(E2eOptions, ZozirozFadesItsOwnPictureAndFollowsSpeedAntialiasingAndSound)
{
    Boot({"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + AudioFile()});
    if (IsSkipped() || HasFatalFailure())
        return;
    struct Visit {
        std::vector<int> options;
        bool turn;
        std::string turns;
        int worstShift = -1000;
        double perFrameMs = 0;  // mean shift per millisecond of frame time
        long blended = 0;
    } visits[] = {{{kSpeedSlow, kSoundOff}, true}, {{kSpeedFast}, true}, {{kAntialiasHigh}, false}};
    int ambient = -1;
    for (size_t i = 0; i < std::size(visits); ++i) {
        Visit& v = visits[i];
        SetOptions(v.options);
        if (i == 0) {
            E2eImage first = OpenPavilion(kPavsZoziroz);
            ASSERT_TRUE(first.Valid()) << h.ProgramLog();
            ExpectPictureFades(first, "Resource.010", "Resource.009");
            ambient = PeakOver(0.5);
        } else {
            Enter(kPavsZoziroz);
        }
        if (HasFatalFailure())
            return;
        E2eImage start = h.Screenshot();
        v.blended = BlendedEdgePixels(start, Image("Resource.012"));
        for (int k = 0; v.turn && k < 2; ++k) {
            const Turn t = MeasureTurn(k == 0 ? start : h.Screenshot());
            ASSERT_GT(t.fps, 0) << "no frame rate shown";
            v.turns += " " + std::to_string(t.shift) + " px at " + std::to_string(t.fps) + " fps;";
            v.worstShift = std::max(v.worstShift, t.shift);
            v.perFrameMs += t.shift * t.fps / 2000.0;
        }
        if (i + 1 < std::size(visits))
            LeavePavilion();
    }
    const Visit &slow = visits[0], &fast = visits[1], &smooth = visits[2];
    std::printf(
        "turns: slow%s fast%s (%.2f and %.2f px per frame ms); blended edge pixels: antialias off %ld and "
        "%ld, high %ld; ambient peak with sound off %d\n",
        slow.turns.c_str(), fast.turns.c_str(), slow.perFrameMs, fast.perFrameMs, slow.blended, fast.blended,
        smooth.blended, ambient);
    // Turning right moves the scene left; for the same frame time the fast speed turns three times
    // as far as the slow one (measured 2.6 to 3.3 times: the frame rate shown is the mean of a
    // second, the turn that of a few frames).
    EXPECT_LE(slow.worstShift, -4) << slow.turns;
    EXPECT_LE(fast.worstShift, -4) << fast.turns;
    EXPECT_LT(fast.perFrameMs, 1.8 * slow.perFrameMs) << "slow" << slow.turns << " fast" << fast.turns;
    EXPECT_GT(smooth.blended, 5 * std::max(slow.blended, fast.blended));
    // The ambient sound does not start while the sound is off.
    EXPECT_EQ(ambient, 0);
    EXPECT_TRUE(h.Running()) << h.ProgramLog();
}

TEST_F(E2eOptions, SoundOffSilencesTheMusicAndSoundOnBringsItBack)
{
    Boot({"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + AudioFile()});
    if (IsSkipped() || HasFatalFailure())
        return;
    const int playing = PeakOver(0.5);
    OpenOptions();
    Click(kOptions[kSoundOff]);
    // The music stops when the choice is applied, 300 ms after the press, whose own click is
    // short; from a little later on there is only silence.
    E2eHarness::Sleep(0.3);
    const int off = PeakOver(0.5);
    // A new "Main" menu does not start the music either.
    BackToMain();
    const int offInMain = PeakOver(0.5);
    OpenOptions();
    Click(kOptions[kSoundOn]);
    const int on = PeakOver(0.5);
    std::printf("music peak: at start %d, sound off %d, off in Main %d, on again %d (of %ld bytes)\n", playing, off,
                offInMain, on, FileSize(AudioFile()));
    EXPECT_GT(playing, 1000);
    EXPECT_EQ(off, 0);
    EXPECT_EQ(offInMain, 0);
    EXPECT_GT(on, 1000);
    EXPECT_TRUE(h.Running()) << h.ProgramLog();
}

}  // namespace
