// Image files (BMP, DIB, DDS, PNG, JPEG, TGA, GIF, PNM, HDR) through the in-memory D3DX entry
// points: the information query, then a scratch texture of the file's own size and levels.
#include <cstdint>

#include "device/ZYN3DDevice.h"
#include "fuzz/FuzzCommon.h"
#include "platform/d3dx9/d3dx9tex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 0x7FFFFFFFu)
        return 0;
    IDirect3DDevice9* dev = zynfuzz::Device()->GetD3DDevice();
    D3DXIMAGE_INFO info{};
    if (FAILED(D3DXGetImageInfoFromFileInMemory(data, static_cast<UINT>(size), &info)))
        return 0;
    IDirect3DTexture9* texture = nullptr;
    if (SUCCEEDED(D3DXCreateTextureFromFileInMemoryEx(
            dev, data, static_cast<UINT>(size), D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, D3DX_FROM_FILE, 0,
            D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, D3DX_FILTER_NONE, D3DX_FILTER_NONE, 0, nullptr, nullptr, &texture)))
        texture->Release();
    return 0;
}
