// Damaged and hostile WAV and Ogg input: the documented codes and no crash.
#include <cstring>

#include "platform/dsound/DSoundTestHooks.h"
#include "tests/sound/SoundTestUtil.h"

using namespace soundtest;

namespace {

void Set32(std::vector<uint8_t>& v, size_t at, uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        v[at + i] = static_cast<uint8_t>(x >> (8 * i));
}

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::vector<uint8_t> FromBase64(const char* text)
{
    std::vector<uint8_t> out;
    uint32_t bits = 0;
    int count = 0;
    for (const char* p = text; *p && *p != '='; ++p) {
        const char* at = std::strchr(kBase64, *p);
        bits = (bits << 6) | static_cast<uint32_t>(at - kBase64);
        if ((count += 6) >= 8) {
            count -= 8;
            out.push_back(static_cast<uint8_t>(bits >> count));
        }
    }
    return out;
}

const char kHugeGranuleOgg[] =
    "T2dnUwACAAAAAAAAAABNAAAAAAAAABEMT5IBHgF2b3JiaXMAAAAAAiJWAAAAAAAAOo8AAAAAAACqAU9nZ1MAAAAAAAAAAAAA"
    "TQAAAAEAAADvPa6BD1L/////////////////4wN2b3JiaXM0AAAAWGlwaC5PcmcgbGliVm9yYmlzIEkgMjAyMDA3MDQgKFJl"
    "ZHVjaW5nIEVudmlyb25tZW50KQEAAAAKAAAAVElUTEU9c2VlZAEFdm9yYmlzJEJDVgEACAAAgCAKGcaA0JBVAAAQAABCiEbG"
    "UKeUBJeChRBHxFCHkPNQaukgeEphyZj0FGsQQgjfe8+99957IDRkFQAABABAGAUOYuAxCUIIoRjFCVGcKQhCCGE5CZZyHjoJ"
    "QvcghBAu595y7r33HggNWQUAAAIAMAghhBBCCCGEEEIKKaUUUooppphiyjHHHHPMMcgggww66KSTTjKppJOOMsmoo9RaSi3F"
    "FFNsucVYa60159xrUMoYY4wxxhhjjDHGGGOMMcYIQkNWAQAgAACEQQYZZBBCCCGFFFKKKaYcc8wxx4DQkFUAACAAgAAAAABH"
    "kRTJkRzJkSRJsiRL0iTP8izP8ixPEzVRU0VVdVXbtX3bl33bd3XZt33ZdnVZl2VZd21bl3VX13Vd13Vd13Vd13Vd13Vd13Ug"
    "NGQVACABAKAjOY4jOY4jOZIjKZIChIasAgBkAAAEAOAojuI4kiM5lmNJlqRJmuVZnuVpniZqogeEhqwCAAABAAQAAAAAAKAo"
    "iuIojiNJlqVpmuepniiKpqqqommqqqqapmmapmmapmmapmmapmmapmmapmmapmmapmmapmmapmmaQGjIKgBAAgBAx3Ecx1Ec"
    "x3EcyZEkCQgNWQUAyAAACADAUBRHkRzLsSTN0izP8jTRMz1XlE3d1FUbCA1ZBQAAAgAIAAAAAADA8RzP8RxP8iTP8hzP8SRP"
    "0jRN0zRN0zRN0zRN0zRN0zRN0zRN0zRN0zRN0zRN0zRN0zRN0zRN0zRN04DQkFUAAAIAACCIQoYxIDRkFQAABACAEKKRMdQp"
    "JcGlYCHEETHUIeQ8lFo6CJ5SWDImPcUahBDC995z7733HggNWQUAAAEAEEaBgxh4TIIQQihGcUIUZwqCEEJYToKlnIdOgtA9"
    "CCGEy7m3nHvvvQdCQ1YBAIAAAAxCCCGEEEIIIYSQQkophZRiiimmmHLMMccccwwyyCCDDjrppJNMKumko0wy6ii1llJLMcUU"
    "W24x1lprzTn3GpQyxhhjjDHGGGOMMcYYY4wxgtCQVQAACAAAYZBBBhmEEEJIIYWUYoopxxxzzDEgNGQVAAAIACAAAADAUSRF"
    "ciRHciRJkizJkjTJszzLszzL00RN1FRRVV3Vdm3f9mXf9l1d9m1ftl1d1mVZ1l3b1mXd1XVd13Vd13Vd13Vd13Vd13UdCA1Z"
    "BQBIAADoSI7jSI7jSI7kSIqkAKEhqwAAGQAAAQA4iqM4juRIjuVYkiVpkmZ5lmd5mqeJmugBoSGrAABAAAABAAAAAAAoiqI4"
    "iuNIkmVpmuZ5qieKoqmqqmiaqqqqpmmapmmapmmapmmapmmapmmapmmapmmapmmapmmapmmaJhAasgoAkAAA0HEcx3EUx3Ec"
    "R3IkSQJCQ1YBADIAAAIAMBTFUSTHcixJszTLszxN9EzPFWVTN3XVBkJDVgEAgAAAAgAAAAAAcDzHczzHkzzJszzHczzJkzRN"
    "0zRN0zRN0zRN0zRN0zRN0zRN0zRN0zRN0zRN0zRN0zRN0zRN0zRN0zQgNGQlAEAGAIAY0iBzFFoDyGLMSYrFGGOMMcZ4SjwI"
    "qdUiKhGZg9SKpsRjjEEKnhORKeUomFJc6Bi0InPRMZWUiy3GGON7MYLQkBUCQGgGgMFxAEnTAEnTAAAAAAAAAEDyPMATTUAT"
    "TQAAAAAAAACQPA/QRBHQRBEAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
    "AAAAAAAAAAAAAAAAAMnzAM80Ac80AQAAAAAAAEAzTUAUXcB0VQAAAAAAAADQTBMQXRMwVRcAAAAAAAAAAAAAAAAAAAAAAAAA"
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAMnzAM80Ac80AQAAAAAAAEAzTcB0VUA0"
    "XQAAAAAAAADQTBMwVRcQXREAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAEAAAECAAwBAgIVQaMiKACBO"
    "AMDgOJYFAACOZWkWAAA4lmVZAABgWZYoAgCAZVmiCAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAgAABgwAEAIMCEMlBoyEoAIAoAwKAYmgewLIBlATQNoGkAzwN4HkAUAYAAAIACBwCA"
    "ABs0JRYHKDRkJQAQBQBgUBTLsizPg6ZpmudB0zTN86BpnieK0DTPE0V4oueZJjzP80wTpimKpglE0TQFAAAUOAAABNigKbE4"
    "QKEhKwGAkAAAg+JYlqZ5nueJommqKjTN80RRFE3TVFUVluV5oiiKpqmqqgpN8zxRFEXTVFXXhaZ5niiKommqquvC80TRNE1T"
    "VV3XdeF5omiapqmqruvKEEVRNE3TVFXXlWVgmqZpmqrqurIMRNE0VdV1ZVmWgSiapqq6rizLNjBNU1VV15Vl2QaYpqq6rizb"
    "NkBVXVeWZdm2Aarquq4s27oNcF3XlWXZtnUArivLtmzbAgAADhwAAAKMoJOMKouw0YQLD0ChISsCgCgAAMAYpRRTyjBGpaRU"
    "GsaklFRKJSWllFKpIKTWUggVlNRaCiWjlFJqsVVQUiktxkpCKiW1WAAA2IEDANiBhVBoyEoAIA8AACBGKcacc05KyZhzDkIo"
    "pVTMOeegk1Iy5hyEEEopGXMOQgellM5BCCGElFLnIIQQSkkphBBCCCWlVFIIIZSQUiqplBBKSSmlFEIIpRQAAFTgAAAQYKPI"
    "5gQjQYWGrAQAUgEADI6jaZqmWZ5nmpZkeZ7neZ4nmqZmWZ7neZ7neabJ8zxP9ERRNE2T6HmeKHqeKJomV/U8URRF01RNrux5"
    "oimKqqq68DzPM0VXdm14nieapuvKNmRZFFUVG2zbNF3VtW0bqKos27JtA1eWXdm2bQEA4AkOAEAFNqyOcFI0FlhoyEoAIAMA"
    "ADAEIcaYUowxhBhjSjHGlBIAADDgAAAQYEIZKDRkRQAQBQAAOOecc84555xzzjnnnHPOOeecc84xxhhjjDHGGGOMMcYYY4wx"
    "xhhjjDHGGGOMMcYYY4wJANiJcADYibAQCg1ZCQCEAwAACCEEKZVSSiklU0opKaWUUkopmVJKSSillFJKKRlzUEoppZRSSumY"
    "lBJKKaWUUkoppZRSSimllFJKKaWUUkoppZRSSimllFJKKaWUUkoppZRSSimllFJKKaWUUkoppZRSSimllFJKKaWUUkoppZRS"
    "SimllFJKKaWUUkoppZRSSimllFJKKaWUUkoppZQCAEweHACgEmycYSXprHA0uNCQlQBAbgAAgBBzjkEIraXWSkmttdRaBx2D"
    "UlIqqZVWWmuppdA5KKGD0lpKLZXUUmsdhFBSSy2llFpLqbWUQuggpBBKSCmlllJprYWWSkoptdZSSq201koJJZQSQiillZRC"
    "SiWlVEoJoZQQSkollVRSKimlEkoJJYQUQiolpVJSSR2kVEJJqaRUSkkllJJCKSGVUkoqKYVUUikplVJCKSmlUEopJZVSQimp"
    "lFJKKKmUUlJKpZRSUkkllVJCSqWUlEoppZRSUgqllFRSKSWFkkoqJZRSUkmllFJSKimVklIJoZRSSkihlJJSKaWklEoIpaRS"
    "SikppVJKSimUUkoooaSSSkmppJRSKqmUElIqKaWUUkqppFJKSaWkUEopAADowAEAIMCISgux05wrj8ARhQwTUAAAIAgAMBAh"
    "M4FAARQYyACAA4QEKQCgsMBQutAFIUSQLoIsHrhw4sYTN5zQoQ0AMBAhMwFCMURIyAaACYoK6QBgcYFRutAFIUSQLoIsHrhw"
    "4sYTN5zQoQUEAAAAAMAHAD4AABIMICAimrkMjQ2ODo8PkBCRERIAAEAAAQAAAAAAAAAABE9nZ1MA9kf0/wAAAAAgTQAAAAIA"
    "AAADRGnzB0AuKi4tK0CKae/OzTAAUEozd64r2UIE3wIrZ88+l24wbzgGAEADAAAAEL7hAlnk+/8WyyGElFLnIIQQSkkphBBC"
    "CAV2b3JiaXOQUiqplBBKSSmlFEIIpRQAAFTgAAAQYKPI5gQjQYWGrAQAUgEADI6jaZqmWZ5nmpZkeZ7neZ4nmqZmWUAFNqyO"
    "nud5nud5psnzPE/0RFE0TZPoeZ4oep4omiZX9TxRFEXTVE2u7HmiKYqqqrrwPM8zRVd2bXieJ5qm68o2ZFkUVRUbbNs0XdV5"
    "bAKSb/c7D8MAQO2tu5owvtEHjMmAf/n0bMbQ/zsDAAAAAAAAACD47ifEd3s+AACOb/c7N8MAwOytOzswZMD/5wzcftkBAAAA"
    "AAAAAD6Lbyg8z2jkAQCaZf9oNgmwDp8ydfY6XBYo4DuwPHlqOk+1u7cFNAAAAAARZy/v53n+wejVP/nZpKSEMA6zfVTW++1s"
    "g2Xd7aQE";

// Offsets in MakeWav's layout.
constexpr size_t kRiffSize = 4, kWave = 8, kFmtId = 12, kFmtSize = 16, kFmtTag = 20, kBlockAlign = 32, kBits = 34,
                 kDataId = 36, kDataSize = 40;

}  // namespace

using SoundBadInput = SoundEngineTest;

TEST_F(SoundBadInput, WavTable)
{
    StartSound();
    const std::vector<uint8_t> good = MakeWav(1, 22050, 16, std::vector<uint8_t>(400, 7));
    struct Case {
        const char* what;
        void (*damage)(std::vector<uint8_t>&);
        HRESULT expected;
    } cases[] = {
        {"not RIFF", [](std::vector<uint8_t>& v) { std::memcpy(&v[0], "RIFX", 4); }, DSERR_BADFORMAT},
        {"not WAVE", [](std::vector<uint8_t>& v) { std::memcpy(&v[kWave], "AVI ", 4); }, DSERR_BADFORMAT},
        {"no fmt", [](std::vector<uint8_t>& v) { std::memcpy(&v[kFmtId], "junk", 4); }, DSERR_BADFORMAT},
        {"fmt of 14 bytes",
         [](std::vector<uint8_t>& v) {
             Set32(v, kFmtSize, 14);  // the chunk walk now lands inside the format bytes
         },
         DSERR_BADFORMAT},
        {"no data", [](std::vector<uint8_t>& v) { std::memcpy(&v[kDataId], "DATA", 4); }, DSERR_BADFORMAT},
        {"data beyond the file", [](std::vector<uint8_t>& v) { Set32(v, kDataSize, 0x7FFFFF00u); }, DSERR_BADFORMAT},
        {"RIFF beyond the file", [](std::vector<uint8_t>& v) { Set32(v, kRiffSize, 0xFFFFFFF0u); }, DSERR_BADFORMAT},
        {"fmt beyond the file", [](std::vector<uint8_t>& v) { Set32(v, kFmtSize, 0x10000000u); }, DSERR_BADFORMAT},
        {"not PCM", [](std::vector<uint8_t>& v) { v[kFmtTag] = 0x55; }, DSERR_BADFORMAT},
        {"24-bit",
         [](std::vector<uint8_t>& v) {
             v[kBits] = 24;
             v[kBlockAlign] = 3;
         },
         DSERR_BADFORMAT},
        {"block align lies", [](std::vector<uint8_t>& v) { v[kBlockAlign] = 7; }, DSERR_BADFORMAT},
        {"truncated header", [](std::vector<uint8_t>& v) { v.resize(30); }, DSERR_BADFORMAT},
        {"empty",
         [](std::vector<uint8_t>& v) {
             v.clear();
             v.push_back(0);
         },
         DSERR_BADFORMAT},
        {"empty data chunk",
         [](std::vector<uint8_t>& v) {
             Set32(v, kDataSize, 0);
             v.resize(kDataSize + 4);
             Set32(v, kRiffSize, static_cast<uint32_t>(v.size() - 8));
         },
         E_INVALIDARG},  // a static sound of no bytes has a buffer of size 0
        {"intact", [](std::vector<uint8_t>&) {}, S_OK},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> v = good;
        c.damage(v);
        ZYNSound s;
        EXPECT_EQ(LoadWav(&s, ZYNSoundParams{}, ZYNSource::Memory(v.data(), static_cast<DWORD>(v.size()))), c.expected)
            << c.what;
        EXPECT_EQ(s.IsLoaded(), SUCCEEDED(c.expected)) << c.what;
        // The same bytes from a file give the same answer.
        const std::string path = TempPath("bad.wav");
        WriteFile(path, v);
        ZYNSound f;
        EXPECT_EQ(LoadWav(&f, ZYNSoundParams{}, ZYNSource::File(path.c_str())), c.expected) << c.what << " (file)";
        std::remove(path.c_str());
    }
    ZYNSound s;
    EXPECT_EQ(LoadWav(nullptr, ZYNSoundParams{}, ZYNSource::Memory(good.data(), 10)), E_POINTER);
    EXPECT_EQ(LoadWav(&s, ZYNSoundParams{}, ZYNSource::File("/nonexistent/none.wav")), E_FAIL);
    EXPECT_EQ(LoadWav(&s, ZYNSoundParams{}, ZYNSource::Memory(nullptr, 100)), DSERR_OBJECTNOTFOUND);
}

TEST_F(SoundBadInput, WavDataFollowedByAnotherChunkPlaysOnlyTheData)
{
    StartSound(false, false, 22050, 8);
    std::vector<uint8_t> v = MakeWav(1, 22050, 8, std::vector<uint8_t>(100, 0x90));
    const char tail[] = "LIST\x04\x00\x00\x00zzzz";
    v.insert(v.end(), tail, tail + 12);
    Set32(v, kRiffSize, static_cast<uint32_t>(v.size() - 8));
    ZYNSound s;
    ASSERT_EQ(LoadWav(&s, ZYNSoundParams{}, ZYNSource::Memory(v.data(), static_cast<DWORD>(v.size()))), S_OK);
    EXPECT_EQ(s.GetDesc().DataSize, 100u);
    s.Play(false, 0);
    DSoundTest::Advance(120);
    std::vector<uint8_t> out = DSoundTest::TakeCapture();
    EXPECT_TRUE(std::all_of(out.begin(), out.begin() + 100, [](uint8_t b) { return b == 0x90; }));
    EXPECT_TRUE(std::all_of(out.begin() + 100, out.end(), [](uint8_t b) { return b == 0x80; }));
}

TEST_F(SoundBadInput, OggTable)
{
    StartSound();
    const std::string good = TempPath("good.ogg");
    MakeOgg(good, 2, 44100, 300000);  // long enough to be streamed
    const std::vector<uint8_t> bytes = ReadFile(good);
    ASSERT_GT(bytes.size(), 1000u);
    const std::vector<uint8_t> wav = MakeWav(1, 22050, 16, std::vector<uint8_t>(400, 7));
    struct Case {
        const char* what;
        std::vector<uint8_t> content;
        HRESULT expected;
    } cases[] = {
        {"a WAV file", wav, E_FAIL},
        {"noise", std::vector<uint8_t>(5000, 0x5A), E_FAIL},
        {"headers cut", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 100), E_FAIL},
        {"empty", {}, E_FAIL},
        {"cut in the audio", std::vector<uint8_t>(bytes.begin(), bytes.begin() + bytes.size() * 6 / 10), S_OK},
    };
    for (const Case& c : cases) {
        const std::string path = TempPath("bad.ogg");
        WriteFile(path, c.content);
        ZYNSound s;
        EXPECT_EQ(LoadOgg(&s, ZYNSoundParams{}, ZYNSource::File(path.c_str())), c.expected) << c.what;
        if (s.IsLoaded()) {
            // Whatever the file claims, playing it to its end delivers what decodes, then stops.
            const std::vector<uint8_t> ref = DecodeOgg(path);
            s.Play(false, 0);
            std::vector<uint8_t> out = PlayFrames(s, 400000, 4410, true);
            ASSERT_GE(out.size(), ref.size()) << c.what;
            EXPECT_TRUE(std::equal(ref.begin(), ref.end(), out.begin())) << c.what;
            EXPECT_TRUE(std::all_of(out.begin() + ref.size(), out.end(), [](uint8_t b) { return b == 0; }));
        }
        std::remove(path.c_str());
    }
    {
        // Found by fuzz_ogg: pages whose decoding leaves the decoder at a position near 2^61
        // frames; the source compared it with its byte position by multiplying, which
        // overflowed. The input as the fuzzer minimised it (checksums made valid).
        const std::vector<uint8_t> v = FromBase64(kHugeGranuleOgg);
        const std::string path = TempPath("granule.ogg");
        WriteFile(path, v);
        ZYNSound s;
        if (SUCCEEDED(LoadOgg(&s, ZYNSoundParams{}, ZYNSource::File(path.c_str()))) && s.IsStreaming()) {
            ASSERT_EQ(s.Play(false, 0), S_OK);
            PlayFrames(s, 8 * 22050, 22050);
        }
        std::remove(path.c_str());
    }
    ZYNSound s;
    EXPECT_EQ(LoadOgg(&s, ZYNSoundParams{}, ZYNSource::File("/nonexistent/none.ogg")), DSERR_OBJECTNOTFOUND);
    EXPECT_EQ(LoadOgg(&s, ZYNSoundParams{}, ZYNSource::Memory(bytes.data(), static_cast<DWORD>(bytes.size()))),
              E_INVALIDARG);
    EXPECT_EQ(LoadOgg(nullptr, ZYNSoundParams{}, ZYNSource::File(good.c_str())), E_POINTER);
    std::remove(good.c_str());
}
