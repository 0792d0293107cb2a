// Video operations of ZYN3DTexture: a filter graph feeding ZYN3DVideoTextureRenderer, copied
// into one level per application frame.
#include <string>

#include "platform/dshow/dshow.h"
#include "texture/ZYN3DTexture.h"
#include "texture/ZYN3DVideoTextureRenderer.h"

namespace {

// The success code PollVideo gives once at the end of a video that does not loop.
constexpr HRESULT kVideoEnded = static_cast<HRESULT>(0x00040003);

// Paths are UTF-8 here; the graph takes UTF-16.
std::u16string WidePath(const char* path)
{
    std::u16string out;
    const auto* s = reinterpret_cast<const unsigned char*>(path);
    while (*s) {
        uint32_t c = *s++;
        const int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (extra)
            c &= 0x3Fu >> extra;
        for (int k = 0; k < extra && (*s & 0xC0) == 0x80; ++k)
            c = (c << 6) | (*s++ & 0x3F);
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

}  // namespace

HRESULT ZYN3DTexture::OpenVideo(const char* path, bool renderEverything)
{
    if (m_video)
        return D3DERR_INVALIDCALL;
    if (!path)
        return E_POINTER;
    IGraphBuilder* graph = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                  reinterpret_cast<void**>(&graph));
    if (FAILED(hr))
        return hr;

    auto* renderer = new ZYN3DVideoTextureRenderer(nullptr, &hr);
    if (FAILED(hr)) {
        renderer->Release();
        graph->Release();
        return hr;
    }
    IBaseFilter* rendererFilter = nullptr;
    bool added = false;
    IBaseFilter* source = nullptr;
    IPin* out = nullptr;
    IPin* in = nullptr;
    IMediaControl* control = nullptr;
    IMediaSeeking* seeking = nullptr;
    IMediaEvent* event = nullptr;

    hr = renderer->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&rendererFilter));
    if (SUCCEEDED(hr))
        hr = graph->AddFilter(rendererFilter, u"ZYN3DVideoTextureRenderer");
    added = SUCCEEDED(hr);
    if (SUCCEEDED(hr)) {
        const std::u16string wide = WidePath(path);
        hr = graph->AddSourceFilter(wide.c_str(), u"SOURCE", &source);
    }
    if (SUCCEEDED(hr)) {
        hr = source->FindPin(u"Output", &out);
        ZYNReleaseAndClear(source);
    }
    if (SUCCEEDED(hr)) {
        if (renderEverything) {
            hr = graph->Render(out);
        } else {
            hr = rendererFilter->FindPin(u"In", &in);
            if (SUCCEEDED(hr))
                hr = graph->Connect(out, in);
        }
        ZYNReleaseAndClear(in);
        ZYNReleaseAndClear(out);
    }
    if (SUCCEEDED(hr)) {
        // Rendering can succeed with the sound alone; the picture must have reached us.
        IPin* mine = nullptr;
        IPin* peer = nullptr;
        hr = rendererFilter->FindPin(u"In", &mine);
        if (SUCCEEDED(hr))
            hr = mine->ConnectedTo(&peer);
        ZYNReleaseAndClear(peer);
        ZYNReleaseAndClear(mine);
    }
    if (SUCCEEDED(hr)) {
        graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
        graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking));
        graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&event));
        hr = renderer->SetGraph(control, seeking, event);  // takes the three references
    }
    if (FAILED(hr)) {
        if (added)
            graph->RemoveFilter(rendererFilter);
        ZYNReleaseAndClear(source);
        ZYNReleaseAndClear(rendererFilter);
        renderer->Release();
        graph->Release();
        return hr;
    }
    ZYNReleaseAndClear(rendererFilter);
    graph->Release();  // the renderer's three interfaces keep the graph
    m_video = renderer;
    return S_OK;
}

HRESULT ZYN3DTexture::SetVideoLevel(UINT level)
{
    if (!m_video || !m_texture)
        return D3DERR_INVALIDCALL;
    return m_video->SetTarget(this, level);
}

HRESULT ZYN3DTexture::PlayVideo(bool loop)
{
    if (!m_video)
        return D3DERR_INVALIDCALL;
    m_videoLoop = loop;
    return m_video->Control()->Run();
}

HRESULT ZYN3DTexture::PollVideo()
{
    if (!m_video)
        return D3DERR_INVALIDCALL;
    LONG code = 0;
    LONG_PTR param1 = 0, param2 = 0;
    if (SUCCEEDED(m_video->Event()->GetEvent(&code, &param1, &param2, 0))) {
        m_video->Event()->FreeEventParams(code, param1, param2);
        if (code == EC_COMPLETE) {
            LONGLONG start = 0;
            if (m_videoLoop) {
                m_video->Seeking()->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr,
                                                 AM_SEEKING_NoPositioning);
            } else {
                m_video->Control()->Stop();
                m_video->Seeking()->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr,
                                                 AM_SEEKING_NoPositioning);
                return kVideoEnded;
            }
        }
    }
    m_video->CopyWaitingFrame();
    return S_OK;
}

// Called by ReleaseAll: ends the graph and frees the renderer.
void ZYN3DTexture::DestroyVideo()
{
    if (!m_video)
        return;
    m_video->ReleaseGraph();
    m_video->Release();
    m_video = nullptr;
}
