// Builds PIC files in memory for the tests, fuzz seeds and benches: header, packet chain and
// per-row data for each packet in the encoding it names.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

struct PICPacketSpec {
    uint8_t type;  // 0 uncompressed, 1 pure RLE, 2 mixed RLE
    uint8_t mask;  // 0x80 red, 0x40 green, 0x20 blue, 0x10 alpha
};

inline void PICPut16(std::string& s, unsigned v)
{
    s += char(v >> 8);
    s += char(v & 255);
}

inline std::string PICHeader(unsigned w, unsigned h, const std::vector<PICPacketSpec>& packets)
{
    std::string s;
    for (unsigned char c : {0x53, 0x80, 0xF6, 0x34})
        s += char(c);
    s.append(4, '\0');   // version
    s.append(80, '\0');  // comment
    s += "PICT";
    PICPut16(s, w);
    PICPut16(s, h);
    s.append(4, '\0');  // ratio
    PICPut16(s, 3);     // both fields
    PICPut16(s, 0);
    for (size_t i = 0; i < packets.size(); ++i) {
        s += char(i + 1 < packets.size() ? 1 : 0);
        s += char(8);
        s += char(packets[i].type);
        s += char(packets[i].mask);
    }
    return s;
}

// pixels: w*h RGBA, top row first. Encodes every packet's channels in the given encoding
// (mixed RLE uses repeats for runs of 2 or more, literals otherwise, long repeats past 128).
inline std::string PICEncode(unsigned w, unsigned h, const std::vector<uint8_t>& rgba,
                             const std::vector<PICPacketSpec>& packets)
{
    std::string s = PICHeader(w, h, packets);
    for (unsigned y = 0; y < h; ++y) {
        for (const auto& pk : packets) {
            std::vector<int> ch;
            for (int b = 0; b < 4; ++b)
                if (pk.mask & (0x80 >> b))
                    ch.push_back(b);
            auto px = [&](unsigned x) {
                std::string p;
                for (int c : ch)
                    p += char(rgba[(size_t(y) * w + x) * 4 + c]);
                return p;
            };
            unsigned x = 0;
            if (pk.type == 0) {
                for (; x < w; ++x)
                    s += px(x);
                continue;
            }
            while (x < w) {
                unsigned run = 1;
                while (x + run < w && px(x + run) == px(x))
                    ++run;
                if (pk.type == 1) {
                    run = std::min(run, 255u);
                    s += char(run);
                    s += px(x);
                } else if (run >= 2) {
                    if (run > 128) {
                        run = std::min(run, 65535u);
                        s += char(128);
                        PICPut16(s, run);
                    } else {
                        s += char(127 + run);
                    }
                    s += px(x);
                } else {
                    unsigned lit = 1;
                    while (x + lit < w && lit < 128 && !(x + lit + 1 < w && px(x + lit) == px(x + lit + 1)))
                        ++lit;
                    s += char(lit - 1);
                    for (unsigned k = 0; k < lit; ++k)
                        s += px(x + k);
                    run = lit;
                }
                x += run;
            }
        }
    }
    return s;
}
