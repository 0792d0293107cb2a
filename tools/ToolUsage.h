// The command line every tool keeps: --help (or -h) prints the usage on stdout and exits 0; an
// unknown option or a wrong command line names the fault and prints the usage on stderr, exit 2.
//
// Owns nothing; header-only, so each tool links nothing more for it.
#pragma once

#include <cstdio>
#include <cstring>

// Whether any argument asks for help; it wins over everything else on the line.
inline bool ZynToolWantsHelp(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            return true;
    return false;
}

// The answer to --help: the usage on stdout, exit code 0.
inline int ZynToolHelp(const char* usage)
{
    std::fputs(usage, stdout);
    return 0;
}

// The answer to a wrong command line: "tool: fault" when there is one, then the usage, on
// stderr; exit code 2.
inline int ZynToolUsageError(const char* tool, const char* usage, const char* fault = nullptr,
                             const char* argument = nullptr)
{
    if (fault)
        std::fprintf(stderr, "%s: %s%s%s\n", tool, fault, argument ? " " : "", argument ? argument : "");
    std::fputs(usage, stderr);
    return 2;
}
