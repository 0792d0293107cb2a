// zyn-fuzz-seeds DIR: writes the seed corpus of every fuzz target into DIR/<target>/, made from
// the engine's own writers (scenes, texture records, assembled shaders) and small files built
// byte by byte, so no binary seed is kept in the tree. Same bytes on every run.
#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <stb_image_write.h>

#include "animation/ZYNAnimation.h"
#include "core/ZYNStream.h"
#include "fuzz/FuzzCommon.h"
#include "material/ZYN3DMaterials.h"
#include "mesh/ZYN3DMesh.h"
#include "platform/d3d9/shader/ShaderAssembler.h"
#include "platform/d3dx9/effect/FxCompiler.h"
#include "scene/ZYN3DNode.h"
#include "scene/ZYN3DScene.h"
#include "tests/platform/d3dx9/ImageFixtures.h"
#include "texture/ZYN3DTexture.h"
#include "tools/VorbisEncode.h"

namespace {

using Bytes = std::vector<uint8_t>;
// The corpus folder, set by main before the first generator runs; Write puts each target's folder
// below it.
std::filesystem::path g_root;

using testbytes::Put16;
using testbytes::Put32;
// The terminating zero is left out, as chunk tags and the PNM headers must be followed directly by
// their data.
void PutText(Bytes& b, const char* s)
{
    while (*s)
        b.push_back(static_cast<uint8_t>(*s++));
}

// Ends the program on a failed or short write, so the generators need no error paths of their own.
// A file of the same name is replaced, which lets the tool run again over an existing folder.
void Write(const char* target, const std::string& name, const Bytes& bytes)
{
    const std::filesystem::path dir = g_root / target;
    std::filesystem::create_directories(dir);
    FILE* f = std::fopen((dir / name).c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
        std::fprintf(stderr, "zyn-fuzz-seeds: cannot write %s\n", (dir / name).c_str());
        std::exit(1);
    }
    std::fclose(f);
}

// Saves through a memory stream over a block of 4 MiB (1 << 22 bytes), allocated up front because
// the stream writes into memory the caller supplies, then cuts the block to the bytes written. An
// object that fails to save ends the program.
Bytes Save(ZYNObject* object)
{
    Bytes block(1 << 22);
    ZYNStream s;
    if (FAILED(s.Open(ZYNSource::Memory(block.data(), static_cast<DWORD>(block.size())), GENERIC_WRITE)) ||
        FAILED(Persist(object, &s, GENERIC_WRITE))) {
        std::fprintf(stderr, "zyn-fuzz-seeds: an engine object did not save\n");
        std::exit(1);
    }
    block.resize(s.Tell());
    return block;
}

// ---- scenes --------------------------------------------------------------------------------
void Scenes()
{
    ZYN3DScene empty;
    empty.SetName("Empty");
    const Bytes e = Save(&empty);

    // The second scene links its objects to each other, so the saved file holds references as well
    // as plain values: Door has Root as parent and is bound to the animation, and the mesh refers
    // to both the material and Door.
    ZYN3DScene sc;
    sc.SetName("Hall");
    auto* root = static_cast<ZYN3DNode*>(sc.CreateObject("Root", ZYN3DScene::LIST_NODES));
    auto* door = static_cast<ZYN3DNode*>(sc.CreateObject("Door", ZYN3DScene::LIST_NODES));
    door->SetParent(root);
    door->SetPosition(D3DXVECTOR3(1, 0, 2));
    auto* anim = static_cast<ZYNAnimation*>(sc.CreateObject("Open", ZYN3DScene::LIST_ANIMATIONS));
    anim->SetChannelCount(3);
    anim->SetKeyCount(2, 0);
    // Clearing both keys with one memset relies on them lying next to each other in memory. The
    // second key then gets time 1, so the two do not share a time.
    std::memset(anim->GetKey(0, 0), 0, 2 * sizeof(ZYNAnimKey));
    anim->GetKey(1, 0)->time = 1;
    door->BindAnimation(anim, ZYN3DNode::SLOT_POSITION);
    sc.CreateObject("Sun", ZYN3DScene::LIST_LIGHTS);
    auto* mat = static_cast<ZYN3DMaterial*>(sc.CreateObject("Wood", ZYN3DScene::LIST_MATERIALS));
    mat->AddState(D3DRS_ZENABLE, 1, 0, 0);
    auto* mesh = static_cast<ZYN3DMesh*>(sc.CreateObject("Panel", ZYN3DScene::LIST_MESHES));
    ZYN3DMeshFormat f;
    // The normal starts at byte 12, behind three floats of 4 bytes, which makes a vertex 24 bytes:
    // the six floats of each row of v. Declaration and array have to change together.
    static const D3DVERTEXELEMENT9 kPosNormal[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
        D3DDECL_END()};
    f.declaration = kPosNormal;
    mesh->SetFormat(f);
    const float v[4][6] = {{0, 0, 0, 0, 0, 1}, {1, 0, 0, 0, 0, 1}, {0, 1, 0, 0, 0, 1}, {1, 1, 0, 0, 0, 1}};
    mesh->SetVertices(4, 0, v);
    // Two triangles share the edge between vertices 1 and 2 and cover the unit square; the order
    // 2, 1, 3 gives the second the same winding as the first.
    const WORD idx[6] = {0, 1, 2, 2, 1, 3};
    mesh->SetSubset(0, 6, idx, D3DPT_TRIANGLELIST);
    mesh->SetSubsetMaterial(0, mat);
    mesh->SetNode(door);
    sc.SetAmbient(0x00203040);
    const Bytes s = Save(&sc);
    // Both targets read the same scene format, one through the checker and one through Load, so
    // they share the two files.
    for (const char* t : {"fuzz_scene_load", "fuzz_scene_check"}) {
        Write(t, "empty.zyn", e);
        Write(t, "hall.zyn", s);
    }
}

// ---- texture records -------------------------------------------------------------------------
void TextureRecords()
{
    // The cases mix block-compressed and plain formats with full and single-level chains. The 3 x
    // 5 one has odd sizes whose levels are 3 x 5, 1 x 2 and 1 x 1; the 8 x 8 DXT1 chain goes down
    // to levels smaller than a 4 x 4 block.
    struct Case {
        const char* name;
        INT w, h, levels;
        D3DFORMAT format;
    } cases[] = {
        {"argb-4x4-3.tex", 4, 4, 3, D3DFMT_A8R8G8B8}, {"rgb565-8x2.tex", 8, 2, 1, D3DFMT_R5G6B5},
        {"dxt1-8x8-4.tex", 8, 8, 4, D3DFMT_DXT1},     {"dxt5-4x4.tex", 4, 4, 1, D3DFMT_DXT5},
        {"l8-3x5-3.tex", 3, 5, 3, D3DFMT_L8},
    };
    for (const Case& c : cases) {
        auto* t = new ZYN3DTexture();
        // The first pass through here creates the shared device, which then serves the remaining
        // cases.
        t->AttachDevice(zynfuzz::Device());
        ZYN3DTextureDesc d;
        d.width = c.w;
        d.height = c.h;
        d.mipLevels = c.levels;
        d.format = c.format;
        d.adjustToDevice = 0;
        if (FAILED(t->Describe(d))) {
            std::fprintf(stderr, "zyn-fuzz-seeds: texture %s not described\n", c.name);
            std::exit(1);
        }
        t->SetName("Tex");
        // Fills each level with a pattern that depends only on the byte's position and the level,
        // so the record is the same on every run. Byte 7 of level 1 gets 7 * 37 + 1 = 260, stored
        // as 4.
        for (UINT i = 0; i < t->GetLevelCount(); ++i)
            for (DWORD k = 0; k < t->GetLevel(i)->size; ++k)
                t->GetLevelData(i)[k] = static_cast<BYTE>(k * 37 + i);
        Write("fuzz_texture_record", c.name, Save(t));
        t->Release();
    }
}

// ---- images --------------------------------------------------------------------------------
void Append(void* ctx, void* data, int size)
{
    // The stb writers may hand over one image in several pieces, so each call adds to the end of
    // the buffer passed as ctx; the caller empties it between images.
    auto* b = static_cast<Bytes*>(ctx);
    b->insert(b->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

// A BMP (file header when withFile) or packed DIB of the given rows (file order, unpadded).
Bytes Bmp(bool withFile, int32_t w, int32_t h, uint16_t bpp, uint32_t comp, const std::vector<uint32_t>& palette,
          const std::vector<Bytes>& rows, const std::vector<uint32_t>& masks = {})
{
    // Values go into the fixture as given, with no check that rows, palette and masks fit the
    // depth; each caller has to supply matching ones.
    fixtures::Dib d;
    d.width = w;
    d.height = h;
    d.bpp = bpp;
    d.compression = comp;
    d.masks = masks;
    d.palette = palette;
    d.rows = rows;
    return withFile ? fixtures::BmpFile(d) : fixtures::PackedDib(d);
}

Bytes Dds(uint32_t w, uint32_t h, uint32_t levels, uint32_t fourcc, uint32_t bits, uint32_t r, uint32_t g, uint32_t bl,
          uint32_t a, size_t dataBytes)
{
    // The header describes the surface but does not size it: dataBytes must be the sum over the
    // levels, worked out by the caller. The filler bytes are the low byte of i * 29.
    Bytes b = fixtures::DdsHeader(w, h, levels, fourcc, bits, r, g, bl, a);
    for (size_t i = 0; i < dataBytes; ++i)
        b.push_back(static_cast<uint8_t>(i * 29));
    return b;
}

void Images()
{
    const char* t = "fuzz_image";
    const std::vector<uint32_t> pal4 = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
    // Ten pixels of one bit take two bytes a row, the high bit first: 0xC0, 0x40 is 1100000001,
    // and the last six bits are filler.
    Write(t, "1bit.bmp", Bmp(true, 10, 2, 1, 0, {0, 0xFFFFFF}, {{0xC0, 0x40}, {0xAA, 0x80}}));
    // Two pixels share a byte, the left one in the high half: 0x12, 0x30 holds the indices 1, 2, 3
    // and an unused half byte.
    Write(t, "4bit.dib", Bmp(false, 3, 1, 4, 0, pal4, {{0x12, 0x30}}));
    // A negative height marks rows stored from the top down, where a positive one means from the
    // bottom up.
    Write(t, "8bit-topdown.bmp", Bmp(true, 2, -2, 8, 0, pal4, {{0, 1}, {2, 3}}));
    // The stream uses a run and each kind of RLE escape: three 1s, end of line, three literal
    // pixels 1, 2, 3 with a pad byte to an even length, a delta of one right and one line on, four
    // 2s, end of bitmap. The delta moves x from 3 to 4, so the last run starts outside the row of
    // 4.
    Write(t, "rle8.bmp", Bmp(true, 4, 3, 8, 1, pal4, {{3, 1, 0, 0, 0, 3, 1, 2, 3, 0, 0, 2, 1, 1, 4, 2, 0, 1}}));
    // In RLE4 a run alternates between two indices: 5, 0x12 gives 1, 2, 1, 2, 1. The four literal
    // pixels 3, 1, 2, 0 fill two bytes and so need no pad byte.
    Write(t, "rle4.bmp", Bmp(true, 5, 2, 4, 2, pal4, {{5, 0x12, 0, 0, 0, 4, 0x31, 0x20, 0, 1}}));
    // Pixels are little-endian words: 0x00, 0xF8 reads as 0xF800, all of the red mask, and 0x1F,
    // 0x00 as 0x001F, all of the blue one.
    Write(t, "565.bmp", Bmp(true, 2, 1, 16, 3, {}, {{0x00, 0xF8, 0x1F, 0x00}}, {0xF800, 0x07E0, 0x001F}));
    Write(t, "24bit.bmp", Bmp(true, 2, 2, 24, 0, {}, {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}}));
    // Here the masks number four, the last one for alpha, against three in the 16-bit file.
    Write(t, "32bit-alpha.bmp",
          Bmp(true, 1, 2, 32, 6, {}, {{1, 2, 3, 4}, {5, 6, 7, 8}}, {0xFF0000, 0xFF00, 0xFF, 0xFF000000u}));
    // A 4 x 4 block of DXT1 takes 8 bytes, so the 8 x 8 level needs four blocks, 32 bytes. The
    // levels of 4 x 4, 2 x 2 and 1 x 1 each still take a whole block. The code 0x31545844 is
    // "DXT1" in little-endian order.
    Write(t, "dxt1-mips.dds", Dds(8, 8, 4, 0x31545844, 0, 0, 0, 0, 0, 32 + 8 + 8 + 8));
    Write(t, "dxt5.dds", Dds(4, 4, 1, 0x35545844, 0, 0, 0, 0, 0, 16));
    // Four pixels of 4 bytes for the 2 x 2 level are 16 bytes, and the single pixel of the second
    // level adds 4.
    Write(t, "argb.dds", Dds(2, 2, 2, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u, 16 + 4));
    Write(t, "l8.dds", [] {
        Bytes b = Dds(3, 2, 1, 0, 8, 0xFF, 0, 0, 0, 6);
        b[4 + 76 + 4] = 0x00;  // luminance instead of RGB
        b[4 + 76 + 6] = 0x02;
        return b;
    }());
    // One buffer feeds the PNG, TGA and colour JPEG writers, each reading it with its own size and
    // channel count: 4 x 2 pixels of four channels use 32 bytes, the 3 x 2 grey image only the
    // first 6. Values not listed are zero.
    const uint8_t rgba[4 * 4 * 4] = {255, 0,  0,  255, 0,  255, 0,  128, 0,  0,   255, 255, 255, 255, 255, 0,
                                     10,  20, 30, 40,  50, 60,  70, 80,  90, 100, 110, 120, 130, 140, 150, 160};
    Bytes b;
    stbi_write_png_to_func(Append, &b, 4, 2, 4, rgba, 16);
    Write(t, "rgba.png", b);
    b.clear();
    stbi_write_png_to_func(Append, &b, 3, 2, 1, rgba, 3);
    Write(t, "grey.png", b);
    b.clear();
    stbi_write_jpg_to_func(Append, &b, 4, 2, 4, rgba, 90);
    Write(t, "colour.jpg", b);
    b.clear();
    stbi_write_jpg_to_func(Append, &b, 8, 8, 1, std::vector<uint8_t>(64, 100).data(), 50);
    Write(t, "grey.jpg", b);
    b.clear();
    stbi_write_tga_to_func(Append, &b, 2, 2, 3, rgba);
    Write(t, "rgb.tga", b);
    b.clear();
    // Two pixels of three floats; the 2.0 lies above the range an 8-bit image can hold.
    const float hdr[6] = {0.5f, 0.25f, 1.0f, 2.0f, 0.0f, 0.125f};
    stbi_write_hdr_to_func(Append, &b, 2, 1, 3, hdr);
    Write(t, "light.hdr", b);
    // The flag byte 0x80 announces a global table of two colours, red and blue here. The image
    // data is one sub-block of 2 bytes, closed by a block of length zero before the trailer ';'.
    Write(t, "frame.gif", Bytes{'G',  'I', 'F', '8', '9', 'a', 2, 0, 1, 0, 0x80, 0, 0, 0xFF, 0,    0, 0,  0,
                                0xFF, ',', 0,   0,   0,   0,   2, 0, 1, 0, 0,    2, 2, 0x44, 0x01, 0, ';'});
    b.clear();
    // A PNM header is text and its pixels are raw bytes straight after the last newline: P6 takes
    // three bytes a pixel, the P5 file below one.
    PutText(b, "P6\n2 1\n255\n");
    b.insert(b.end(), {0xFF, 0, 0, 0, 0, 0xFF});
    Write(t, "pixels.ppm", b);
    b.clear();
    PutText(b, "P5\n2 2\n255\n");
    b.insert(b.end(), {0, 64, 128, 255});
    Write(t, "grey.pgm", b);
}

// ---- sound ---------------------------------------------------------------------------------
Bytes Wav(uint16_t channels, uint32_t rate, uint16_t bits, const Bytes& data, bool extraChunk)
{
    Bytes b;
    PutText(b, "RIFF");
    // A placeholder for the RIFF size, filled in at the end when the length is known.
    Put32(b, 0);
    PutText(b, "WAVE");
    if (extraChunk) {
        PutText(b, "LIST");
        // The chunk has an odd size of 5, and the pad byte after it is not counted, so a reader
        // has to round up to 6 to find the next chunk.
        Put32(b, 5);
        b.insert(b.end(), {'I', 'N', 'F', 'O', 'x', 0});
    }
    PutText(b, "fmt ");
    Put32(b, 16);
    Put16(b, 1);
    Put16(b, channels);
    Put32(b, rate);
    // Bytes per second, then bytes per frame: 44100 Hz, two channels and 16 bits give 176400 and
    // 4.
    Put32(b, rate * channels * bits / 8);
    Put16(b, channels * bits / 8);
    Put16(b, bits);
    PutText(b, "data");
    Put32(b, uint32_t(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    // The RIFF size leaves out the tag and the size field itself. With 256 data bytes and no extra
    // chunk the file has 12 + 24 + 8 + 256 = 300 bytes, and the field says 292.
    const uint32_t riff = uint32_t(b.size() - 8);
    std::memcpy(&b[4], &riff, 4);
    return b;
}

void Sounds()
{
    // Unsigned 8-bit samples rest at 128, so the wave stays between 28 and 228. The stereo file
    // takes the same 256 bytes as 64 frames of 4 bytes, which changes the sound but keeps the
    // sizes valid.
    Bytes pcm(256);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<uint8_t>(128 + 100 * std::sin(i * 0.2));
    Write("fuzz_wav", "mono8.wav", Wav(1, 11025, 8, pcm, false));
    Write("fuzz_wav", "stereo16.wav", Wav(2, 44100, 16, pcm, true));
    for (int channels : {1, 2}) {
        vorbis_info vi;
        vorbis_info_init(&vi);
        if (vorbis_encode_init_vbr(&vi, channels, 22050, 0.0f) != 0)
            std::exit(1);
        // The callback fills one block at a time: i counts within the block and first + i within
        // the whole sound, so the sine runs on smoothly across blocks. The second channel gets
        // twice the frequency of the first, which keeps the two distinct.
        const Bytes ogg = zynvorbis::EncodeVorbis(vi, 77, "seed", 3000, [&](float** planes, size_t first, size_t n) {
            for (size_t i = 0; i < n; ++i)
                for (int c = 0; c < channels; ++c)
                    planes[c][i] = static_cast<float>(0.3 * std::sin((first + i) * 0.05 * (c + 1)));
        });
        vorbis_info_clear(&vi);
        Write("fuzz_ogg", channels == 1 ? "mono.ogg" : "stereo.ogg", ogg);
    }
}

// ---- shaders -------------------------------------------------------------------------------
void Shaders()
{
    // The texts range over vertex and pixel shader versions from 1.1 to 3.0, with relative
    // addressing, modifiers, co-issue, flow control and the preprocessor. The one with an #include
    // relies on the handler of fuzz_assembler, as none is passed when it is assembled below.
    const char* texts[] = {
        "vs_1_1\ndcl_position v0\ndcl_color v1\nm4x4 oPos, v0, c0\nmov oD0, v1\n",
        "vs.1.1\ndcl_texcoord3 v2\nmov a0.x, v2.x\nmad r1.xz, -v2.yx, c[a0.x + 8], c3.w\nmov oT2.xy, c[a0.x]\n"
        "mov oFog, r1.z\n",
        "ps_1_4\ndef c0, 1.0, 0.5, 0, 1\ntexld r0, t0\ntexcrd r1.rgb, t1_dz\nphase\nmul_x2 r0.rgb, r0, c0\n"
        "+mov_sat r0.a, 1-r1.b\n",
        "ps_1_1\ntex t0\ntexbem t1, t0\ndp3_sat r0, t1_bx2, -v0_bias\ncnd_d2 r0, r0.a, c1, t0\n",
        "vs_2_0\ndcl_position v0\ndcl_blendindices v1\nmova a0.x, v1.x\nm4x4 oPos, v0, c[a0.x + 4]\n",
        "vs_2_0\ndefi i0, 3, 0, 1, 0\nif !b1\nloop aL, i0\nadd r0, r0, c[aL + 2]\nendloop\nendif\ncallnz l2, b1\n"
        "ret\nlabel l2\nrep i0\nmov r1, r0\nendrep\nret\n",
        "ps_2_0\ndcl t0.xy\ndcl_2d s1\ntexldp r0, t0, s1\nmov oC0, r0_abs\n",
        "ps_1_1\n#define TINT c2\n#ifdef DOUBLE\nmul_x2 r0, v0, TINT\n#else\nmul r0, v0, TINT\n#endif\n"
        "#include \"part.inc\"\n",
        "vs_3_0\ndcl_position v0\ndcl_position o0\ndcl_texcoord0 o1.xy\nmov o0, v0\nmov o1.xy, v0\n",
        "ps_3_0\ndcl_texcoord0 v0.xy\ndcl_2d s0\ntexld r0, v0, s0\nmov oC0, r0\n",
    };
    int n = 0;
    for (const char* text : texts) {
        const std::string name = "s" + std::to_string(n++);
        // The text is written before it is assembled and whatever the outcome, since refused text
        // is still useful input for the assembler. Only a text that assembles also yields a
        // bytecode seed, under the same number.
        Write("fuzz_assembler", name + ".asm", Bytes(text, text + std::strlen(text)));
        std::vector<DWORD> tokens;
        std::string messages;
        if (zyn::shader::AssembleShaderText(text, std::strlen(text), {}, &tokens, &messages)) {
            Bytes b(tokens.size() * 4);
            std::memcpy(b.data(), tokens.data(), b.size());
            Write("fuzz_shader", name + ".vso", b);
        }
    }
}

// ---- dialog templates ----------------------------------------------------------------------
void PutWide(Bytes& b, const char* s)
{
    // The loop tests after writing, so the terminating zero goes out too and an empty string still
    // gives one zero word: "OK" becomes 4F 00 4B 00 00 00. The cast keeps characters above 127
    // from being sign-extended.
    do
        Put16(b, static_cast<uint8_t>(*s));
    while (*s++);
}
void Align4(Bytes& b)
{
    // Alignment is counted from the start of the buffer, so this works only while the buffer holds
    // the template and nothing before it.
    while (b.size() % 4)
        b.push_back(0);
}

// Builds the two template layouts field by field. Order and width of the fields are the format
// itself: a field left out or written with the wrong width shifts everything behind it.
void Dialogs()
{
    // Classic: DS_SETFONT | WS_POPUP | WS_CAPTION, a button and a static.
    Bytes c;
    Put32(c, 0x80C00040);
    Put32(c, 0);
    // The item count, which must match the item blocks written below: the button and the static.
    Put16(c, 2);
    for (int v : {10, 10, 200, 100})
        Put16(c, uint16_t(v));
    Put16(c, 0);  // no menu
    Put16(c, 0);  // default class
    PutWide(c, "Settings");
    // Point size and typeface are present only because the style has DS_SETFONT (0x40); without
    // that bit a reader would take these words for the first item.
    Put16(c, 8);
    PutWide(c, "MS Shell Dlg");
    // Each item starts on a 4-byte boundary, while the strings before it can end on any even
    // offset.
    Align4(c);
    Put32(c, 0x50010001);
    Put32(c, 0);
    for (int v : {130, 80, 50, 14})
        Put16(c, uint16_t(v));
    Put16(c, 1);
    // 0xFFFF says that a number follows in place of a string; class 0x80 is the button. The static
    // below spells its class out, so both forms occur.
    Put16(c, 0xFFFF);
    Put16(c, 0x80);
    PutWide(c, "OK");
    Put16(c, 0);
    Align4(c);
    Put32(c, 0x50000000);
    Put32(c, 0);
    for (int v : {7, 7, 120, 8})
        Put16(c, uint16_t(v));
    Put16(c, 0xFFFF);
    PutWide(c, "STATIC");
    // The title can be a number as well, here resource 101 instead of a text.
    Put16(c, 0xFFFF);
    Put16(c, 101);
    // A count of 2 and two bytes of creation data; the button ends with a zero count instead.
    Put16(c, 2);
    c.insert(c.end(), {0xAB, 0xCD});
    Write("fuzz_dialog", "classic.dlg", c);

    // Extended: a named menu, a named class and a combo box item.
    Bytes e;
    // Version 1 followed by 0xFFFF marks the extended layout: a classic template has its style in
    // these four bytes.
    Put16(e, 1);
    Put16(e, 0xFFFF);
    Put32(e, 7);  // help id
    Put32(e, 0);  // ex style
    Put32(e, 0x80C80040);
    Put16(e, 1);
    for (int v : {0, 0, 180, 60})
        Put16(e, uint16_t(v));
    PutWide(e, "MENU");
    PutWide(e, "MyDialog");
    PutWide(e, "Devices");
    // The extended font entry adds weight, an italic byte and a character set byte between the
    // point size and the typeface.
    Put16(e, 9);
    Put16(e, 400);
    e.push_back(1);
    e.push_back(0);
    PutWide(e, "Tahoma");
    Align4(e);
    Put32(e, 0);
    Put32(e, 0);
    Put32(e, 0x50210003);
    for (int v : {5, 5, 100, 80})
        Put16(e, uint16_t(v));
    // The id takes 32 bits here against 16 in the classic item, and the style comes after help id
    // and extended style instead of first.
    Put32(e, 1000);
    Put16(e, 0xFFFF);
    Put16(e, 0x85);
    // An empty title is still written, as a single zero word, so that the creation data count
    // after it is found.
    PutWide(e, "");
    Put16(e, 0);
    Write("fuzz_dialog", "extended.dlg", e);
}

// Effects: FX texts of each kind the compiler takes (fixed-function states, assembly shaders
// with a constant from a parameter, HLSL with a sampler state and annotations), and their
// compiled bytes for the reader without its 12-byte start, which the target puts back.
void Effects()
{
    // The three texts cover different paths of the compiler: states alone in two techniques,
    // assembly blocks, and HLSL functions compiled for named profiles.
    const char* const texts[] = {
        "technique Flat { pass P0 { TextureFactor = 0xFF336699; ColorOp[0] = SelectArg1; ColorArg1[0] = TFactor; } }\n"
        "technique Add { pass Red { TextureFactor = 0xFF800000; ColorOp[0] = SelectArg1; }\n"
        "  pass Green { AlphaBlendEnable = TRUE; SrcBlend = One; DestBlend = One; } }\n",
        "float4 Scale = {1, 0.5, 0.25, 1};\n"
        "technique T { pass P {\n"
        "  VertexShader = asm { vs_1_1\n dcl_position v0\n dcl_color v1\n mov oPos, v0\n mov oD0, v1 };\n"
        "  PixelShader = asm { ps_1_1\n mul r0, v0, c0 };\n"
        "  PixelShaderConstant[0] = <Scale>; } }\n",
        "float4x4 WorldViewProj : WORLDVIEWPROJECTION;\nfloat4 Tint < string UIName = \"Tint\"; > = {1, 1, 1, 1};\n"
        "texture Tex;\nsampler2D Grid = sampler_state { Texture = <Tex>; MinFilter = Point; AddressU = Clamp; };\n"
        "struct VOut { float4 pos : POSITION; float2 uv : TEXCOORD0; };\n"
        "VOut VS(float3 p : POSITION, float2 uv : TEXCOORD0) { VOut o; o.pos = mul(float4(p, 1), WorldViewProj); "
        "o.uv = uv; return o; }\n"
        "float4 PS(float2 uv : TEXCOORD0) : COLOR { return tex2D(Grid, uv) * Tint; }\n"
        "technique Lit < int Order = 1; > { pass P { VertexShader = compile vs_2_0 VS(); "
        "PixelShader = compile ps_2_0 PS(); ZEnable = true; CullMode = None; } }\n",
    };
    int n = 0;
    for (const char* text : texts) {
        const std::string name = "seed" + std::to_string(n++);
        Write("fuzz_fx_compiler", name + ".fx", Bytes(text, text + std::strlen(text)));
        zyn::fx::CompileRequest req;
        req.source = text;
        zyn::fx::Effect e;
        std::vector<zyn::hlsl::Message> messages;
        // Unlike a shader text that does not assemble, an effect that does not compile ends the
        // program, because its compiled form is needed as a seed too.
        if (!zyn::fx::CompileFx(req, &e, &messages)) {
            std::fprintf(stderr, "zyn-fuzz-seeds: effect seed %s does not compile\n", name.c_str());
            std::exit(1);
        }
        const std::vector<uint8_t> bytes = zyn::fx::WriteEffect(e);
        Write("fuzz_fx_binary", name + ".fxo", Bytes(bytes.begin() + 12, bytes.end()));
    }
}

// dotXSI: the reader's fixtures for the parser and the import, and for the import one pavilion-
// like file whose material carries a realtime chain with every kind of description and binding.
void DotXsi()
{
    // The folder is read from the source tree named at build time, so the tool needs that tree
    // when it runs; a missing folder throws. The iteration order is unspecified but does not
    // matter, as each file keeps its own name.
    for (const auto& e : std::filesystem::directory_iterator(ZYN_SOURCE_DIR "/tests/platform/xsi/fixtures")) {
        if (e.path().extension() != ".xsi")
            continue;
        FILE* f = std::fopen(e.path().c_str(), "rb");
        Bytes b;
        // The int keeps a byte of 0xFF apart from EOF, which a char could not do.
        for (int c; f && (c = std::fgetc(f)) != EOF;)
            b.push_back(static_cast<uint8_t>(c));
        if (f)
            std::fclose(f);
        Write("fuzz_xsi_parser", e.path().filename().string(), b);
        Write("fuzz_xsi_import", e.path().filename().string(), b);
    }
    // The value goes in as it stands, so a TEXT value has to bring its own quotes: param("Stage",
    // "INTEGER", "0") gives "Stage","INTEGER",0, and a newline.
    auto param = [](const char* name, const char* type, const std::string& value) {
        return "\"" + std::string(name) + "\",\"" + type + "\"," + value + ",\n";
    };
    // Writes one shader of the chain. The count must equal the number of param calls in params, as
    // it is not derived from them. A non-empty next adds one connection naming the following
    // shader; an empty one writes 0 and ends the chain.
    auto shader = [](const std::string& name, const char* progId, int count, const std::string& params,
                     const std::string& next, const std::string& curves = "") {
        return "XSI_Shader " + name + " {\n\"" + progId + "\", 4, " + std::to_string(count) + ",\n" + params +
               (next.empty() ? "0,\n" : "1,\n\"Previous Parameter\",\"" + next + "\",\"SHADER\",\n") + curves + "}\n";
    };
    // The effect is one quoted value of the file, so its text must not contain a double quote. The
    // names it declares are those the shaders below refer to in ParamName and DirectionParamName;
    // rename them on both sides.
    const std::string effect =
        "\"float Shine = 1; float4 Tint = {1,1,1,1}; float4x4 Stack; int Count = 1; bool On = true;\n"
        "float4 ViewDirection = {0,-1,0,0}; texture Base; sampler2D S = sampler_state { Texture = <Base>; };\n"
        "float4 Ps(float4 uv : TEXCOORD0) : COLOR { return tex2D(S, uv.xy) * Tint * Shine; }\n"
        "technique Glint { pass P { PixelShader = compile ps_2_0 Ps(); } }\n\"";
    // The material refers to Glass.Renderer alone; the other shaders are reached one from the next
    // through their connections, in the order in which they are added here.
    std::string chain =
        shader("Glass.Renderer", "ZYN3DRenderer.1", 6,
               param("EnableEffect", "BOOLEAN", "1") + param("Source", "TEXT", effect) +
                   param("TechniqueName", "TEXT", "\"Glint\"") + param("AlphaBlendEnable", "BOOLEAN", "1") +
                   param("SrcBlend", "INTEGER", "5") + param("Diffuse.red", "FLOAT", "0.5"),
               "Glass.Stage");
    // The last number of the curve's header is its key count, two here: RotationX goes from 0 at
    // time 0 to 10 at time 2, beside the constant 5 given as the parameter's value.
    chain += shader("Glass.Stage", "ZYN3DTextureStage.1", 4,
                    param("Stage", "INTEGER", "0") + param("EnableTransform", "BOOLEAN", "1") +
                        param("RotationX", "FLOAT", "5") + param("ColorArg1", "INTEGER", "2"),
                    "Glass.Shine",
                    "SI_FCurve Glass.Stage-RotationX {\n\"Glass.Stage\", \"RotationX\", \"LINEAR\", 1, 1, 2,\n"
                    "0,0,\n2,10,\n}\n");
    chain += shader("Glass.Shine", "ZYN3DParamFloat.1", 2,
                    param("ParamName", "TEXT", "\"Shine\"") + param("ParamValue", "FLOAT", "1.5"), "Glass.Tint",
                    "SI_FCurve Glass.Shine-ParamValue {\n\"Glass.Shine\", \"ParamValue\", \"LINEAR\", 1, 1, 2,\n"
                    "0,1,\n2,2,\n}\n");
    chain += shader("Glass.Tint", "ZYN3DParamColor.1", 5,
                    param("ParamName", "TEXT", "\"Tint\"") + param("ParamColor.red", "FLOAT", "1") +
                        param("ParamColor.green", "FLOAT", "0.5") + param("ParamColor.blue", "FLOAT", "0.25") +
                        param("ParamColor.alpha", "FLOAT", "1"),
                    "Glass.Stack");
    chain += shader("Glass.Stack", "ZYN3DParamMatrixStack.1", 5,
                    param("ParamName", "TEXT", "\"Stack\"") + param("M1", "INTEGER", "1") +
                        param("M2", "INTEGER", "2") + param("M3", "INTEGER", "7") + param("Transpose", "BOOLEAN", "1"),
                    "Glass.Count");
    chain += shader("Glass.Count", "ZYN3DParamInteger.1", 2,
                    param("ParamName", "TEXT", "\"Count\"") + param("ParamValue", "INTEGER", "3"), "Glass.On");
    chain += shader("Glass.On", "ZYN3DParamBoolean.1", 2,
                    param("ParamName", "TEXT", "\"On\"") + param("ParamValue", "BOOLEAN", "0"), "Glass");
    // This shader shares the name Glass with the material, so the same name stands for two kinds
    // of element. Its FileName is that of the entry in the image library.
    chain += shader("Glass", "ZYN3DParamTexture.1", 4,
                    param("ParamName", "TEXT", "\"Base\"") + param("FileName", "TEXT", "\"glass.png\"") +
                        param("MipMapsCount", "INTEGER", "0") + param("Stage", "INTEGER", "0"),
                    "Glass.Visitor");
    // Visitor is the camera declared in the models at the end of the file. The empty next closes
    // the chain.
    chain +=
        shader("Glass.Visitor", "ZYN3DParamLCTracker.1", 4,
               param("ObjectName", "TEXT", "\"Visitor\"") + param("ObjectType", "INTEGER", "1") +
                   param("DirectionParamName", "TEXT", "\"ViewDirection\"") + param("DirectionSpace", "INTEGER", "2"),
               "");
    // The parts are tied together by name: the triangle list uses the material Glass, whose
    // realtime entry starts the chain. The triangle gives three position indices and then three
    // texture coordinate indices, each within the three entries of its shape array.
    const std::string file =
        "xsi 0350txt 0032\n\nSI_CoordinateSystem coord { 1, 1, 1, 0, 2, 5, }\n\nSI_Angle { 0, }\n\n"
        "XSI_ImageLibrary Images {\n1,\nXSI_Image glass { \"glass.png\", 4, 4, 3, 8, }\n}\n\n"
        "SI_MaterialLibrary Materials {\n1,\nXSI_Material Glass {\n1,\n\"RealTime\",\"Glass.Renderer\",\n" +
        chain +
        "}\n}\n\n"
        "SI_Model MDL-Visitor {\nSI_Transform SRT-Visitor { 1,1,1, 0,0,0, 0,2,-10, }\n"
        "SI_Camera Visitor { 0,2,-10, 0,0,0, 0, 45, 0.1, 1000, }\n}\n"
        "SI_Model MDL-Pane {\nSI_Transform SRT-Pane { 1,1,1, 0,0,0, 0,0,0, }\n"
        "SI_Mesh MSH-Pane { SI_Shape s { 2, \"ORDERED\", 3, \"POSITION\", 0,0,0, 1,0,0, 0,1,0,\n"
        "3, \"TEX_COORD_UV0\", \"Texture_Projection\", 0,0, 1,0, 0,1, }\n"
        "SI_TriangleList t { 1, \"TEX_COORD_UV0\", \"Glass\", 0,1,2, 0,1,2, } }\n}\n";
    Write("fuzz_xsi_import", "realtime.xsi", Bytes(file.begin(), file.end()));
}

}  // namespace

int main(int argc, char** argv)
{
    // The count is tested first, so argv[1] is read only when it exists. Asking for help returns
    // 0, a wrong number of arguments 2.
    if (argc != 2 || std::strcmp(argv[1], "--help") == 0) {
        std::printf("usage: zyn-fuzz-seeds DIR\nWrites the seed corpus of every fuzz target into DIR/<target>/.\n");
        return argc == 2 ? 0 : 2;
    }
    g_root = argv[1];
    // Each generator writes into folders of its own targets, so none depends on files of another.
    // One that fails ends the program with 1 and leaves the files written so far.
    Scenes();
    TextureRecords();
    Images();
    Sounds();
    Shaders();
    Dialogs();
    DotXsi();
    Effects();
    return 0;
}
