// Ogg Vorbis encoding for the programs that make sound files: the content generator, the sound
// tests and the sound benchmark. Header only; the includer links vorbisenc, vorbis and ogg.
#pragma once

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zynvorbis {

// The whole Ogg stream of `frames` frames, through an encoder the caller has set up in vi
// (vorbis_encode_init_*) and clears itself. fill(planes, first, count) writes frames first to
// first + count - 1 as one float plane a channel. title, when not null, is the TITLE comment.
// A fixed serial gives the same bytes for the same samples on every run.
template <class Fill>
std::vector<uint8_t> EncodeVorbis(vorbis_info& vi, int serial, const char* title, size_t frames, Fill fill)
{
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    if (title)
        vorbis_comment_add_tag(&vc, "TITLE", title);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, serial);

    std::vector<uint8_t> out;
    ogg_page og;
    auto emit = [&] {
        out.insert(out.end(), og.header, og.header + og.header_len);
        out.insert(out.end(), og.body, og.body + og.body_len);
    };
    ogg_packet header, comment, code;
    vorbis_analysis_headerout(&vd, &vc, &header, &comment, &code);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comment);
    ogg_stream_packetin(&os, &code);
    // The headers stand on pages of their own, as decoders expect.
    while (ogg_stream_flush(&os, &og) != 0)
        emit();

    constexpr size_t kChunk = 4096;
    size_t done = 0;
    bool eos = false;
    while (!eos) {
        // A count of 0 tells the encoder the samples have ended; it then writes the last page.
        const size_t n = std::min(kChunk, frames - done);
        if (n > 0)
            fill(vorbis_analysis_buffer(&vd, static_cast<int>(n)), done, n);
        vorbis_analysis_wrote(&vd, static_cast<int>(n));
        done += n;
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet op;
            while (vorbis_bitrate_flushpacket(&vd, &op)) {
                ogg_stream_packetin(&os, &op);
                while (ogg_stream_pageout(&os, &og) != 0) {
                    emit();
                    eos = eos || ogg_page_eos(&og);
                }
            }
        }
    }
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    return out;
}

}  // namespace zynvorbis
