// The byte lengths of the media files the states check on Enter. The content build writes them
// from the files it generates, so they always match the data supplied with the program.
#pragma once

#include "content/ContentLengths.h"
#include "platform/win32/WinTypes.h"

struct AppMediaLength {
    const char* file;
    DWORD bytes;
};

constexpr AppMediaLength kAppMediaLengths[] = {
    {"Resource.002", ZYN_CONTENT_LEN_RESOURCE_002}, {"Resource.003", ZYN_CONTENT_LEN_RESOURCE_003},
    {"Resource.004", ZYN_CONTENT_LEN_RESOURCE_004}, {"Resource.006", ZYN_CONTENT_LEN_RESOURCE_006},
    {"Resource.007", ZYN_CONTENT_LEN_RESOURCE_007},
};
