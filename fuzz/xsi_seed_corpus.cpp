// Writes the seed corpora of the dotXSI and PIC fuzz targets: the reader's test fixtures and a
// PIC image in every packet encoding. Usage: xsi_seed_corpus XSI_DIR PIC_DIR
#include "tests/platform/xsi/PICTestUtil.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3 || std::string(argv[1]) == "--help") {
        std::fprintf(argc == 2 ? stdout : stderr,
                     "usage: xsi_seed_corpus XSI_DIR PIC_DIR\n"
                     "Writes seed inputs for fuzz_xsi_parser and fuzz_pic.\n");
        return argc == 2 ? 0 : 2;
    }
    namespace fs = std::filesystem;
    fs::create_directories(argv[1]);
    fs::create_directories(argv[2]);
    int n = 0;
    for (const auto& e : fs::directory_iterator(ZYN_SOURCE_DIR "/tests/platform/xsi/fixtures"))
        if (e.path().extension() == ".xsi") {
            fs::copy_file(e.path(), fs::path(argv[1]) / e.path().filename(), fs::copy_options::overwrite_existing);
            ++n;
        }
    const unsigned w = 20, h = 3;
    std::vector<uint8_t> px(w * h * 4);
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = uint8_t(i / 24 * 40 + (i & 3));
    const std::vector<std::vector<PICPacketSpec>> layouts = {{{0, 0xE0}}, {{1, 0xE0}},
                                                             {{2, 0xE0}}, {{2, 0xE0}, {2, 0x10}},
                                                             {{0, 0xF0}}, {{1, 0x80}, {1, 0x40}, {1, 0x20}, {1, 0x10}},
                                                             {{2, 0x10}}};
    for (size_t i = 0; i < layouts.size(); ++i) {
        std::string file = PICEncode(w, h, px, layouts[i]);
        std::ofstream(fs::path(argv[2]) / ("seed" + std::to_string(i) + ".pic"), std::ios::binary)
            .write(file.data(), std::streamsize(file.size()));
    }
    std::printf("%d dotXSI seeds, %zu PIC seeds\n", n, layouts.size());
    return 0;
}
