// Error names for the codes the program reports, and the fallback for unknown ones.
#include "platform/d3dx9/d3dx9core.h"
#include "platform/d3dx9/dxerr9.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Looks up each code in the table and compares the returned text by content, then tries one code
// outside the table to pin both fallback strings.
TEST(DXErr9, NamesByValue)
{
    // Codes are held unsigned because values such as 0x80004005 do not fit a signed 32-bit number
    // inside braces; the cast to HRESULT waits until the call.
    const struct {
        uint32_t code;
        const char* name;
    } cases[] = {
        {0x00000000u, "S_OK"},
        {0x80004005u, "E_FAIL"},
        {0x80070057u, "E_INVALIDARG"},  // also DSERR_INVALIDPARAM: the generic name wins
        {0x8007000Eu, "E_OUTOFMEMORY"},
        {0x80070002u, "ERROR_FILE_NOT_FOUND"},
        {static_cast<uint32_t>(D3DERR_INVALIDCALL), "D3DERR_INVALIDCALL"},
        {static_cast<uint32_t>(D3DERR_NOTAVAILABLE), "D3DERR_NOTAVAILABLE"},
        {static_cast<uint32_t>(D3DERR_DEVICELOST), "D3DERR_DEVICELOST"},
        {static_cast<uint32_t>(D3DERR_OUTOFVIDEOMEMORY), "D3DERR_OUTOFVIDEOMEMORY"},
        {static_cast<uint32_t>(D3DXERR_INVALIDDATA), "D3DXERR_INVALIDDATA"},
        {0x88780078u, "DSERR_NODRIVER"},
        {0x88780082u, "DSERR_ALREADYINITIALIZED"},
        {0x887800AAu, "DSERR_UNINITIALIZED"},
        {0x88780032u, "DSERR_INVALIDCALL"},
        {0x88780096u, "DSERR_BUFFERLOST"},
    };
    // std::hex makes a failing row print its code the way the table writes it.
    for (const auto& c : cases)
        EXPECT_STREQ(DXGetErrorString9A(static_cast<HRESULT>(c.code)), c.name) << std::hex << c.code;
    EXPECT_STREQ(DXGetErrorString9A(static_cast<HRESULT>(0x8BADF00Du)), "Unknown");
    EXPECT_STREQ(DXGetErrorDescription9A(static_cast<HRESULT>(0x8BADF00Du)), "n/a");
    // Only a non-empty description is required, so its wording may change freely.
    EXPECT_GT(std::strlen(DXGetErrorDescription9A(D3DERR_INVALIDCALL)), 0u);
}

}  // namespace
