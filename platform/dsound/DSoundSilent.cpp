// The silent sink and the output choice: a backend that mixes only when a test advances it.
#include <mutex>

#include "platform/dsound/DSoundMixer.h"
#include "platform/dsound/DSoundTestHooks.h"

namespace {

std::mutex g_lock;  // guards the output choice and the current sink
DSoundTest::Output g_output = DSoundTest::Output::Device;

class SilentBackend;
SilentBackend* g_current = nullptr;

class SilentBackend final : public zyn::dsound::DSBackend {
public:
    ~SilentBackend() override { Close(); }

    HRESULT Open(zyn::dsound::DSMixer* mixer, const WAVEFORMATEX& format) override
    {
        std::lock_guard<std::mutex> lock(g_lock);
        mixer_ = mixer;
        format_ = format;
        g_current = this;
        return DS_OK;
    }

    void Close() override
    {
        std::lock_guard<std::mutex> lock(g_lock);
        mixer_ = nullptr;
        if (g_current == this)
            g_current = nullptr;
    }

    // Called with g_lock held.
    bool AdvanceLocked(uint32_t frames)
    {
        if (mixer_ == nullptr)
            return false;
        const size_t bytes = static_cast<size_t>(frames) * format_.nBlockAlign;
        const size_t at = capture_.size();
        capture_.resize(at + bytes);
        mixer_->Mix(capture_.data() + at, frames);
        return true;
    }

    std::vector<uint8_t> capture_;
    WAVEFORMATEX format_{};

private:
    zyn::dsound::DSMixer* mixer_ = nullptr;
};

}  // namespace

namespace zyn::dsound {
std::unique_ptr<DSBackend> CreateSilentBackend() { return std::make_unique<SilentBackend>(); }
}  // namespace zyn::dsound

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
    const uint64_t frames = static_cast<uint64_t>(g_current->format_.nSamplesPerSec) * milliseconds / 1000;
    return g_current->AdvanceLocked(static_cast<uint32_t>(frames));
}

std::vector<uint8_t> TakeCapture()
{
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_current == nullptr)
        return {};
    std::vector<uint8_t> out;
    out.swap(g_current->capture_);
    return out;
}

WAVEFORMATEX CaptureFormat()
{
    std::lock_guard<std::mutex> lock(g_lock);
    return g_current != nullptr ? g_current->format_ : WAVEFORMATEX{};
}

}  // namespace DSoundTest
