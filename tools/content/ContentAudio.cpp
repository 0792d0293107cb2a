// Sounds of the demo: the two interface sounds as RIFF WAVE and the two looping Ogg Vorbis
// pieces (menu music from content/music.txt, ambient from content/ambient.txt).
//
// Loops are rendered circularly: every note's tail and every echo wraps past the end back to
// the start, so the last sample runs into the first without a step.
#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/VorbisEncode.h"
#include "tools/content/ContentCommon.h"

namespace content {
namespace {

// Synthesises the demo's sounds from formulas and text scores. The two interface sounds are plain
// vectors of doubles that go straight to WriteWav. The two looping pieces each live in a Loop that
// RenderScore allocates and hands to its caller, who must delete it. Notes are added first, then
// echoes, then, for the ambient piece, wind. The sums may pass 1.0 along the way, so Normalise has
// to come last before WriteOgg.
constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;

void Put16(std::vector<uint8_t>& v, uint32_t x) { v.push_back(uint8_t(x)), v.push_back(uint8_t(x >> 8)); }
void Put32(std::vector<uint8_t>& v, uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        v.push_back(uint8_t(x >> (8 * i)));
}
void PutTag(std::vector<uint8_t>& v, const char* t) { v.insert(v.end(), t, t + 4); }

int16_t ToPcm(double s)
{
    // Clamping comes first so that a loud sum flattens instead of wrapping round. Full scale is
    // 32000, a little below the 32767 limit: 0.5 becomes 16000 and -1.0 becomes -32000.
    s = s > 1.0 ? 1.0 : s < -1.0 ? -1.0 : s;
    return static_cast<int16_t>(std::lrint(s * 32000.0));
}

// Mono 16-bit PCM at 44100 Hz.
bool WriteWav(const std::string& path, const std::vector<double>& samples)
{
    const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
    std::vector<uint8_t> f;
    PutTag(f, "RIFF");
    // The RIFF size leaves out its own 8-byte header: 4 bytes of WAVE, 24 of the fmt chunk and 8
    // of the data header make 36, plus the samples.
    Put32(f, 36 + dataBytes);
    PutTag(f, "WAVE");
    PutTag(f, "fmt ");
    Put32(f, 16);
    Put16(f, 1);  // PCM
    Put16(f, 1);  // mono
    Put32(f, kRate);
    Put32(f, kRate * 2);
    Put16(f, 2);
    Put16(f, 16);
    PutTag(f, "data");
    Put32(f, dataBytes);
    for (double s : samples)
        Put16(f, static_cast<uint16_t>(ToPcm(s)));
    return WriteFile(path, f);
}

// A short woody click: a pitched body under a filtered noise transient.
std::vector<double> Click()
{
    // 70 ms are 3087 samples. The slower partial has decayed to about 0.002 by then, so no
    // fade-out is applied.
    const int n = kRate * 70 / 1000;
    std::vector<double> out(n);
    Rng rng(0xC11C);
    double lp = 0;
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / kRate;
        const double body =
            std::sin(2 * kPi * 1750 * t) * std::exp(-t * 90) + 0.5 * std::sin(2 * kPi * 2630 * t) * std::exp(-t * 140);
        lp += 0.35 * (rng.Range(-1, 1) - lp);
        const double snap = lp * std::exp(-t * 600);
        const double attack = std::min(1.0, i / 20.0);
        out[i] = 0.55 * attack * body + 0.45 * snap;
    }
    return out;
}

// A soft two-note chime for the hover sound.
std::vector<double> Hover()
{
    const int n = kRate * 160 / 1000;
    std::vector<double> out(n);
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / kRate;
        const double a = std::min(1.0, t / 0.006);
        const double first = std::sin(2 * kPi * 1318.5 * t) * std::exp(-t * 30);
        // The second note enters after 45 ms on its own clock, so its sine starts at zero phase
        // and its decay at full strength; using t directly would begin with a jump.
        const double second = t > 0.045 ? std::sin(2 * kPi * 1975.5 * (t - 0.045)) * std::exp(-(t - 0.045) * 32) : 0;
        const double fade = i > n - 200 ? (n - i) / 200.0 : 1.0;
        out[i] = 0.3 * a * fade * (first + 0.7 * second);
    }
    return out;
}

double MidiHz(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }

// A stereo buffer whose end joins its start. Everything is summed into it, so overlapping notes
// need no bookkeeping. frames must be above zero, since Add takes a remainder by it.
struct Loop {
    size_t frames;
    std::vector<double> l, r;
    explicit Loop(size_t n) : frames(n), l(n, 0.0), r(n, 0.0) {}
    void Add(size_t i, double s, double pan)
    {
        // An index past the end lands at the start: in a loop of 1000 frames, 1030 adds to frame
        // 30. The pan is linear, so 0.5 puts half the signal on each side.
        i %= frames;
        l[i] += s * (1.0 - pan);
        r[i] += s * pan;
    }
};

// One note of a voice, added circularly. Voices: pad, bass, bell, pluck.
void RenderNote(Loop& loop, const std::string& voice, double start, double length, double note, double vel)
{
    const double hz = MidiHz(note);
    const size_t s0 = static_cast<size_t>(start * kRate);
    double release = 0.3, attack = 0.01, decay = 0;
    double pan = 0.5;
    // The pan of a pad or bell follows from its note, which spreads chords the same way on each
    // run. For a pad at 60, 60 * 0.37 leaves 0.2, hence 0.35 + 0.3 * 0.2 = 0.41. An unlisted voice
    // keeps the defaults above and takes the pluck waveform below.
    if (voice == "pad")
        attack = 0.6, release = 1.5, pan = 0.35 + 0.3 * std::fmod(note * 0.37, 1.0);
    else if (voice == "bass")
        attack = 0.02, release = 0.4, pan = 0.5;
    else if (voice == "bell")
        attack = 0.002, release = 2.5, decay = 1.6, pan = 0.3 + 0.4 * std::fmod(note * 0.61, 1.0);
    else if (voice == "pluck")
        attack = 0.003, release = 0.8, decay = 4.0, pan = 0.6;
    const double total = length + release;
    const size_t n = static_cast<size_t>(total * kRate);
    for (size_t i = 0; i < n; ++i) {
        const double t = double(i) / kRate;
        // Attack and release are separate factors, so a note shorter than its attack starts its
        // release from the level reached, without a jump.
        double env = std::min(1.0, t / attack);
        if (t > length)
            env *= std::max(0.0, 1.0 - (t - length) / release);
        if (decay > 0)
            env *= std::exp(-t * decay);
        double s = 0;
        const double ph = 2 * kPi * hz * t;
        if (voice == "pad")
            s = 0.5 * std::sin(ph) + 0.25 * std::sin(ph * 2.003) + 0.12 * std::sin(ph * 3.01) +
                0.3 * std::sin(ph * 0.997);
        else if (voice == "bass")
            s = std::sin(ph) + 0.3 * std::sin(2 * ph) * std::exp(-t * 3);
        else if (voice == "bell")
            s = std::sin(ph) + 0.4 * std::sin(ph * 2.76) * std::exp(-t * 3) +
                0.2 * std::sin(ph * 5.4) * std::exp(-t * 6);
        else
            s = std::sin(ph) + 0.5 * std::sin(2 * ph) * std::exp(-t * 8) + 0.25 * std::sin(3 * ph) * std::exp(-t * 12);
        loop.Add(s0 + i, s * env * vel, pan);
    }
}

// Circular echo: two passes around the loop so the feedback is settled at the seam.
void Echo(Loop& loop, double seconds, double feedback, double mix)
{
    const size_t d = static_cast<size_t>(seconds * kRate);
    std::vector<double> el(loop.frames, 0.0), er(loop.frames, 0.0);
    // Where i is below the delay, j points at the end of the loop, which the first pass has not
    // filled yet. The later passes read the values left there by the pass before, so repeats
    // crossing the seam build up.
    for (int pass = 0; pass < 3; ++pass)
        for (size_t i = 0; i < loop.frames; ++i) {
            const size_t j = (i + loop.frames - d % loop.frames) % loop.frames;
            el[i] = loop.r[j] * mix + er[j] * feedback;  // ping-pong
            er[i] = loop.l[j] * mix + el[j] * feedback;
        }
    for (size_t i = 0; i < loop.frames; ++i)
        loop.l[i] += el[i], loop.r[i] += er[i];
}

void Normalise(Loop& loop, double peak)
{
    // The tiny floor keeps a silent loop from dividing by zero. One peak serves both channels,
    // which preserves the stereo balance.
    double m = 1e-9;
    for (size_t i = 0; i < loop.frames; ++i)
        m = std::max(m, std::max(std::fabs(loop.l[i]), std::fabs(loop.r[i])));
    for (size_t i = 0; i < loop.frames; ++i)
        loop.l[i] *= peak / m, loop.r[i] *= peak / m;
}

bool WriteOgg(const std::string& path, const Loop& loop, const char* title, int serial)
{
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, 2, kRate, 0.4f) != 0) {
        std::fprintf(stderr, "zyn-content: the Vorbis encoder refused 44100 Hz stereo\n");
        vorbis_info_clear(&vi);
        return false;
    }
    // fixed serial: the same bytes every run
    const std::vector<uint8_t> out =
        zynvorbis::EncodeVorbis(vi, serial, title, loop.frames, [&](float** buf, size_t pos, size_t n) {
            for (size_t i = 0; i < n; ++i) {
                buf[0][i] = static_cast<float>(loop.l[pos + i]);
                buf[1][i] = static_cast<float>(loop.r[pos + i]);
            }
        });
    vorbis_info_clear(&vi);
    return WriteFile(path, out);
}

// content/*.txt score: "tempo BPM", "beats N" (loop length), then "<voice> beat length note
// [note...] [vN]" lines (velocity in percent, default 60).
bool RenderScore(const std::string& file, Loop*& result)
{
    auto rows = ReadTable(file);
    if (rows.empty())
        return false;
    double tempo = 90, beats = 32;
    // Tempo and length are gathered before anything is rendered, since they size the loop, so
    // their lines may stand anywhere in the score. The defaults give 32 * 60 / 90 = 21.3 seconds.
    for (auto& r : rows) {
        if (r[0] == "tempo" && r.size() > 1)
            tempo = std::atof(r[1].c_str());
        if (r[0] == "beats" && r.size() > 1)
            beats = std::atof(r[1].c_str());
    }
    const double beat = 60.0 / tempo;
    auto* loop = new Loop(static_cast<size_t>(beats * beat * kRate));
    for (auto& r : rows) {
        if (r[0] == "tempo" || r[0] == "beats" || r[0] == "echo" || r.size() < 4)
            continue;
        double vel = 0.6;
        std::vector<double> notes;
        for (size_t i = 3; i < r.size(); ++i) {
            // The v word applies to the whole line wherever it stands, because the notes are
            // rendered after the line is read.
            if (r[i][0] == 'v')
                vel = std::atof(r[i].c_str() + 1) / 100.0;
            else
                notes.push_back(std::atof(r[i].c_str()));
        }
        const double start = std::atof(r[1].c_str()) * beat, length = std::atof(r[2].c_str()) * beat;
        for (double nt : notes)
            RenderNote(*loop, r[0], start, length, nt, vel);
    }
    // Echoes wait until the last note is in, then run over the whole mix in file order; a second
    // echo line also repeats the first one's echoes.
    for (auto& r : rows)
        if (r[0] == "echo" && r.size() >= 4)
            Echo(*loop, std::atof(r[1].c_str()) * beat, std::atof(r[2].c_str()), std::atof(r[3].c_str()));
    result = loop;
    return true;
}

// Wind: noise through a slowly swept low-pass, filtered circularly (the filter runs around the
// loop twice so that its state at the seam is the settled one).
void AddWind(Loop& loop, double level)
{
    Rng rng(0xA1B1E);
    std::vector<double> noise(loop.frames);
    for (double& s : noise)
        s = rng.Range(-1, 1);
    double lpL = 0, lpR = 0, lp2L = 0, lp2R = 0;
    const double secs = double(loop.frames) / kRate;
    // The first pass only warms up the filters; the second starts from the state at the loop's end
    // and is the one that is mixed in.
    for (int pass = 0; pass < 2; ++pass)
        for (size_t i = 0; i < loop.frames; ++i) {
            const double t = double(i) / kRate;
            // Sweeps that complete a whole number of cycles per loop.
            const double sweep = 0.5 + 0.5 * std::sin(2 * kPi * t * 2 / secs) * std::sin(2 * kPi * t * 5 / secs);
            const double k = 0.004 + 0.02 * sweep;
            lpL += k * (noise[i] - lpL);
            // The right side reads the same noise a third of the loop later, which makes the
            // channels differ without a second buffer.
            lpR += k * (noise[(i + loop.frames / 3) % loop.frames] - lpR);
            lp2L += k * (lpL - lp2L);
            lp2R += k * (lpR - lp2R);
            if (pass == 1) {
                const double gain = level * (0.4 + 0.6 * sweep);
                loop.l[i] += lp2L * gain * 12;
                loop.r[i] += lp2R * gain * 12;
            }
        }
}

}  // namespace

bool MakeSounds(const Context& ctx)
{
    return WriteWav(ctx.outDir + "/Resource.000", Click()) && WriteWav(ctx.outDir + "/Resource.001", Hover());
}

bool MakeMusic(const Context& ctx)
{
    Loop* music = nullptr;
    if (!RenderScore(ctx.sourceDir + "/music.txt", music)) {
        std::fprintf(stderr, "zyn-content: content/music.txt holds no score\n");
        return false;
    }
    Normalise(*music, 0.8);
    bool ok = WriteOgg(ctx.outDir + "/Resource.005", *music, "PELIX menu", 0x5E11);
    delete music;
    if (!ok)
        return false;

    Loop* ambient = nullptr;
    if (!RenderScore(ctx.sourceDir + "/ambient.txt", ambient)) {
        std::fprintf(stderr, "zyn-content: content/ambient.txt holds no score\n");
        return false;
    }
    // Levelling the score to 0.35 first fixes its balance against the wind, however many notes it
    // has; the last call then sets the peak of the sum.
    Normalise(*ambient, 0.35);
    AddWind(*ambient, 0.25);
    Normalise(*ambient, 0.6);
    ok = WriteOgg(ctx.outDir + "/Resource.011", *ambient, "PELIX pavilion", 0x5E12);
    delete ambient;
    return ok;
}

}  // namespace content
