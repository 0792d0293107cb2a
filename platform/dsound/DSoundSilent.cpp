// The silent sink and the output choice: a backend that mixes only when a test advances it.
#include <mutex>

#include "platform/dsound/DSoundMixer.h"
#include "platform/dsound/DSoundTestHooks.h"

namespace {

std::mutex g_lock;  // guards the output choice and the current sink
DSoundTest::Output g_output = DSoundTest::Output::Device;

class SilentBackend;
SilentBackend* g_current = nullptr;

class SilentBackend final : public dsound::DSBackend {
public:
    ~SilentBackend() override { Close(); }

    HRESULT Open(dsound::DSMixer* mixer, const WAVEFORMATEX& format) override
    {
        std::lock_guard<std::mutex> lock(g_lock);
        m_mixer = mixer;
        m_format = format;
        g_current = this;
        return DS_OK;
    }

    void Close() override
    {
        std::lock_guard<std::mutex> lock(g_lock);
        m_mixer = nullptr;
        if (g_current == this)
            g_current = nullptr;
    }

    // Called with g_lock held.
    bool AdvanceLocked(uint32_t frames)
    {
        if (m_mixer == nullptr)
            return false;
        const size_t bytes = static_cast<size_t>(frames) * m_format.nBlockAlign;
        const size_t at = m_capture.size();
        m_capture.resize(at + bytes);
        m_mixer->Mix(m_capture.data() + at, frames);
        return true;
    }

    std::vector<uint8_t> m_capture;
    WAVEFORMATEX m_format{};

private:
    dsound::DSMixer* m_mixer = nullptr;
};

}  // namespace

namespace dsound {
std::unique_ptr<DSBackend> CreateSilentBackend() { return std::make_unique<SilentBackend>(); }
}  // namespace dsound

namespace DSoundTest {

void SetOutput(Output output)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_output = output;
}

Output GetOutput()
{
    std::lock_guard<std::mutex> lock(g_lock);
    return g_output;
}

bool Advance(uint32_t frames)
{
    std::lock_guard<std::mutex> lock(g_lock);
    return g_current != nullptr && g_current->AdvanceLocked(frames);
}

bool AdvanceMilliseconds(uint32_t milliseconds)
{
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_current == nullptr)
        return false;
    const uint64_t frames = static_cast<uint64_t>(g_current->m_format.nSamplesPerSec) * milliseconds / 1000;
    return g_current->AdvanceLocked(static_cast<uint32_t>(frames));
}

std::vector<uint8_t> TakeCapture()
{
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_current == nullptr)
        return {};
    std::vector<uint8_t> out;
    out.swap(g_current->m_capture);
    return out;
}

WAVEFORMATEX CaptureFormat()
{
    std::lock_guard<std::mutex> lock(g_lock);
    return g_current != nullptr ? g_current->m_format : WAVEFORMATEX{};
}

}  // namespace DSoundTest
