// The basic vocabulary every layer relies on has the documented widths and values.
#include <gtest/gtest.h>

#include "platform/win32/WinTypes.h"

TEST(WinTypes, WidthsAndCodes)
{
    EXPECT_EQ(sizeof(DWORD), 4u);
    EXPECT_EQ(sizeof(LONG), 4u);
    EXPECT_EQ(static_cast<uint32_t>(E_FAIL), 0x80004005u);
    EXPECT_EQ(static_cast<uint32_t>(HRESULT_FROM_WIN32(ERROR_ALREADY_INITIALIZED)), 0x800704DFu);
    EXPECT_EQ(HRESULT_FROM_WIN32(0), S_OK);
    EXPECT_EQ(MAKEFOURCC('R', 'I', 'F', 'F'), 0x46464952u);
}
