// The byte lengths of the media files the states check on Enter, taken from the data directory
// at build time (app/media_lengths.cmake writes the table), so they always match the files
// supplied with the program. A file missing at build time gets length 0, which no file has.
#pragma once

#include "platform/win32/WinTypes.h"

struct AppMediaLength {
    const char* file;
    DWORD bytes;
};

#include "app_media_lengths.inc"
