// zyn-dump FILE: checks a scene file's structure and prints its outline. Exit 0 when every rule
// holds, 1 with the offset and the broken rule otherwise, 2 when the file cannot be read.
#include <cstdio>
#include <vector>

#include "core/ZYNGlobals.h"
#include "tools/ToolUsage.h"
#include "tools/ZynSceneCheck.h"

namespace {
const char kUsage[] =
    "usage: zyn-dump FILE\n"
    "Checks the structure of a scene file (.zyn) and prints its outline.\n"
    "Exit status: 0 when every rule holds; 1 when one is broken (its offset and rule on stderr);\n"
    "2 when the file cannot be read or the command line is wrong.\n";
}  // namespace

int main(int argc, char** argv)
{
    if (ZynToolWantsHelp(argc, argv))
        return ZynToolHelp(kUsage);
    if (argc != 2)
        return ZynToolUsageError("zyn-dump", kUsage, argc < 2 ? "no scene file given" : "more than one file given");
    // A file whose name starts with '-' can still be named as ./-name.
    if (argv[1][0] == '-' && argv[1][1] != '\0')
        return ZynToolUsageError("zyn-dump", kUsage, "unknown option", argv[1]);
    FILE* f = std::fopen(argv[1], "rb");
    if (!f) {
        std::fprintf(stderr, "zyn-dump: cannot open %s\n", argv[1]);
        return 2;
    }
    std::vector<uint8_t> bytes;
    unsigned char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
    if (bytes.size() > 0xFFFFFFFFu) {
        std::fprintf(stderr, "zyn-dump: %s is larger than a scene file can be (4 GiB)\n", argv[1]);
        return 1;
    }
    const ZynCheckResult r = ZynCheckSceneFile(bytes);
    std::fputs(r.outline.c_str(), stdout);
    if (!r.ok) {
        std::fprintf(stderr, "zyn-dump: %s: offset 0x%X (%u): %s\n", argv[1], r.offset, r.offset, r.rule.c_str());
        return 1;
    }
    std::printf("ok\n");
    return 0;
}
