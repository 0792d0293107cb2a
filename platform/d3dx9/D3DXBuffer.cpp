// ID3DXBuffer: a heap block with a reference count, handed out by D3DXCreateBuffer.
#include "platform/d3dx9/d3dx9core.h"

#include "platform/d3dx9/D3DXInternal.h"
#include "platform/win32/WinComObject.h"

#include <fstream>
#include <new>
#include <sstream>

namespace {

// Supplies the reference-counted memory block in which results and error texts are returned, plus
// helpers that read a text file and split off a path's folder. D3DXCreateBuffer hands a Buffer out
// only once its block is allocated, and callers then fill it through GetBufferPointer. The object
// owns the block and frees it in its destructor.
class Buffer final : public WinComObject<Buffer, ID3DXBuffer> {
public:
    // The block starts zero-filled. A size of 0 still allocates one byte, so a null pointer can
    // only mean that the allocation failed, which is what Valid tests.
    explicit Buffer(DWORD size) : bytes_(new (std::nothrow) BYTE[size ? size : 1]()), size_(size) {}
    bool Valid() const { return bytes_ != nullptr; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_ID3DXBuffer) {
            *ppv = static_cast<ID3DXBuffer*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    LPVOID STDMETHODCALLTYPE GetBufferPointer() override { return bytes_; }
    DWORD STDMETHODCALLTYPE GetBufferSize() override { return size_; }

private:
    friend class WinComObject<Buffer, ID3DXBuffer>;
    ~Buffer() { delete[] bytes_; }
    BYTE* bytes_;
    DWORD size_;
};

}  // namespace

HRESULT WINAPI D3DXCreateBuffer(DWORD NumBytes, LPD3DXBUFFER* ppBuffer)
{
    if (!ppBuffer)
        return D3DERR_INVALIDCALL;
    *ppBuffer = nullptr;
    auto* b = new (std::nothrow) Buffer(NumBytes);
    if (!b)
        return E_OUTOFMEMORY;
    if (!b->Valid()) {
        // The destructor is private, so the object goes away through Release, not delete.
        b->Release();
        return E_OUTOFMEMORY;
    }
    *ppBuffer = b;
    return S_OK;
}

namespace zyn::d3dx {

// A null ppBuffer means that no text is wanted and counts as success. The terminating zero is
// stored too: "abc" takes 4 bytes.
HRESULT MakeTextBuffer(const char* text, LPD3DXBUFFER* ppBuffer)
{
    if (!ppBuffer)
        return S_OK;
    *ppBuffer = nullptr;
    const size_t n = std::strlen(text) + 1;
    HRESULT hr = D3DXCreateBuffer(static_cast<DWORD>(n), ppBuffer);
    if (SUCCEEDED(hr))
        std::memcpy((*ppBuffer)->GetBufferPointer(), text, n);
    return hr;
}

bool ReadTextFile(const std::string& path, std::string* text)
{
    std::string p = path;
    for (char& c : p)
        if (c == '\\')
            c = '/';
    // Binary mode keeps every byte, so compiled effects can be read as well as text. An empty file
    // gives empty text and true.
    std::ifstream f(p, std::ios::binary);
    if (!f)
        return false;
    std::ostringstream s;
    s << f.rdbuf();
    *text = s.str();
    return true;
}

std::string DirectoryOf(const std::string& path)
{
    // "fx/a.fx" gives "fx/" and "a.fx" gives an empty string, so a file name can be appended
    // directly.
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace zyn::d3dx
