// The two sources: RIFF WAVE through mmio (file, program resource or memory block) and Ogg
// Vorbis through libvorbisfile (files), with the callbacks they hand to ZYNSound.
//
// Each source record is owned by its sound through the release callback: reason 1 frees it.
// After loading, the callbacks run on the stream thread (streamed sounds) under the sound's
// stream lock, or on the main thread (first fill, restore).
#include <cstdio>
#include <cstring>
#include <new>

#include <vorbis/vorbisfile.h>

#include "platform/win32/WinMmio.h"
#include "sound/ZYNSound.h"

namespace {

// ---- WAV --------------------------------------------------------------------------------------

struct WavSource {
    ZYNSource source;
    HMMIO file = nullptr;         // closed between uses
    MMCKINFO data{};              // dwDataOffset: the first sample byte
    DWORD position = 0;           // file position of the next read
    DWORD blockSize = 0;          // memory and resource sources
    char* fileName = nullptr;     // file sources
    const void* block = nullptr;  // memory and resource sources
    ZYNSound* sound = nullptr;
};

HMMIO OpenWav(WavSource* w)
{
    if (w->source.kind == ZYNSOURCE_FILE)
        return mmioOpenA(w->fileName, nullptr, MMIO_READ | MMIO_ALLOCBUF);
    MMIOINFO info{};
    info.fccIOProc = FOURCC_MEM;
    info.pchBuffer = static_cast<HPSTR>(const_cast<void*>(w->block));
    info.cchBuffer = static_cast<LONG>(w->blockSize);
    return mmioOpenA(nullptr, &info, MMIO_READ | MMIO_ALLOCBUF);
}

// 8 or 16-bit PCM, one or two channels, with block align and byte rate that match.
bool PlayableWavFormat(const PCMWAVEFORMAT& f)
{
    const WORD bits = f.wBitsPerSample;
    const WORD channels = f.wf.nChannels;
    return f.wf.wFormatTag == WAVE_FORMAT_PCM && (bits == 8 || bits == 16) && (channels == 1 || channels == 2) &&
           f.wf.nSamplesPerSec >= DSBFREQUENCY_MIN && f.wf.nSamplesPerSec <= DSBFREQUENCY_MAX &&
           f.wf.nBlockAlign == channels * bits / 8 && f.wf.nAvgBytesPerSec == f.wf.nSamplesPerSec * f.wf.nBlockAlign;
}

HRESULT WavRead(DWORD position, DWORD* size, void* destination, void* user)
{
    auto* w = static_cast<WavSource*>(user);
    if (size == nullptr)
        return E_POINTER;
    const bool streamed = w->sound->GetDesc().Streaming != 0;
    const DWORD start = w->data.dwDataOffset;
    if (w->file == nullptr) {
        w->file = OpenWav(w);
        if (w->file == nullptr)
            return E_FAIL;
        if (mmioSeek(w->file, static_cast<LONG>(start), SEEK_SET) < 0) {
            mmioClose(w->file, 0);
            w->file = nullptr;
            return DSERR_BADFORMAT;
        }
        w->position = start;
        if (!streamed)
            position = 0;
    }
    if (streamed && position != w->position - start) {
        if (mmioSeek(w->file, static_cast<LONG>(start + position), SEEK_SET) < 0) {
            *size = 0;
            return E_ACCESSDENIED;
        }
        w->position = start + position;
    } else if (!streamed) {
        position = w->position - start;
    }
    // Never past the data chunk: whatever follows it is not sound.
    const DWORD left = position < w->data.cksize ? w->data.cksize - position : 0;
    const DWORD want = *size < left ? *size : left;
    const LONG got = want > 0 ? mmioRead(w->file, static_cast<HPSTR>(destination), static_cast<LONG>(want)) : 0;
    if (got < 0) {
        *size = 0;
        return E_ACCESSDENIED;
    }
    *size = static_cast<DWORD>(got);
    w->position += static_cast<DWORD>(got);
    return S_OK;
}

void WavRelease(DWORD reason, void* user)
{
    auto* w = static_cast<WavSource*>(user);
    if (w->file != nullptr) {
        mmioClose(w->file, 0);
        w->file = nullptr;
    }
    if (reason == ZYNSOUND_RELEASE_UNLOAD) {
        delete[] w->fileName;
        delete w;
    }
}

void FreeWav(WavSource* w)
{
    if (w->file != nullptr)
        mmioClose(w->file, 0);
    delete[] w->fileName;
    delete w;
}

// ---- Ogg Vorbis -------------------------------------------------------------------------------

struct OggSource {
    ZYNSound* sound = nullptr;
    OggVorbis_File decoder{};
};

HRESULT OggRead(DWORD position, DWORD* size, void* destination, void* user)
{
    auto* o = static_cast<OggSource*>(user);
    if (size == nullptr)
        return E_POINTER;
    const int64_t frameBytes = static_cast<int64_t>(o->sound->GetDesc().Format.nChannels) * 2;
    const ogg_int64_t tell = ov_pcm_tell(&o->decoder);
    // A damaged page can claim any granule position: compare in frames, so that a huge one
    // cannot overflow on its way to bytes.
    if (tell < 0 || position % frameBytes != 0 || tell != static_cast<ogg_int64_t>(position / frameBytes)) {
        if (ov_pcm_seek(&o->decoder, static_cast<ogg_int64_t>(position / frameBytes)) != 0)
            return E_FAIL;
    }
    const DWORD wanted = *size;
    DWORD got = 0;
    char* out = static_cast<char*>(destination);
    while (got < wanted) {
        int bitstream = 0;
        const DWORD chunk = wanted - got;
        const long r =
            ov_read(&o->decoder, out + got, static_cast<int>(chunk > 0x10000 ? 0x10000 : chunk), 0, 2, 1, &bitstream);
        if (r <= 0) {
            // End of file, a hole, a bad link or a read error: the data ends here; a negative
            // result never moves the write position back.
            *size = got;
            return S_FALSE;
        }
        got += static_cast<DWORD>(r) > chunk ? chunk : static_cast<DWORD>(r);
    }
    return S_OK;
}

void OggRelease(DWORD reason, void* user)
{
    if (reason != ZYNSOUND_RELEASE_UNLOAD)
        return;  // the decoder stays open for the next fill
    auto* o = static_cast<OggSource*>(user);
    ov_clear(&o->decoder);
    delete o;
}

void FillFromParams(ZYNSoundDesc& d, const ZYNSoundParams& p)
{
    d.Voices = static_cast<DWORD>(p.Voices);
    d.FrequencyControl = p.FrequencyControl;
    d.PanControl = p.PanControl;
    d.VolumeControl = p.VolumeControl;
    d.Effects = p.Effects;
    d.Is3D = p.Is3D;
    d.GlobalFocus = p.GlobalFocus;
}

}  // namespace

HRESULT LoadWav(ZYNSound* sound, const ZYNSoundParams& params, const ZYNSource& source, bool forceStatic)
{
    if (sound == nullptr)
        return E_POINTER;
    if (sound->IsLoaded())
        return DSERR_ALREADYINITIALIZED;
    auto* w = new (std::nothrow) WavSource;
    if (w == nullptr)
        return E_OUTOFMEMORY;
    w->source = source;
    w->sound = sound;
    if (source.kind == ZYNSOURCE_FILE) {
        const char* path = source.Path();
        if (path == nullptr) {
            FreeWav(w);
            return E_FAIL;
        }
        const size_t len = std::strlen(path);
        w->fileName = new (std::nothrow) char[len + 1];
        if (w->fileName == nullptr) {
            FreeWav(w);
            return E_OUTOFMEMORY;
        }
        std::memcpy(w->fileName, path, len + 1);
    } else {
        DWORD size = 0;
        w->block = MapSource(source, &size);
        if (w->block == nullptr || size > 0x7FFFFFFFu) {
            FreeWav(w);
            return DSERR_OBJECTNOTFOUND;
        }
        w->blockSize = size;
    }
    w->file = OpenWav(w);
    if (w->file == nullptr) {
        FreeWav(w);
        return E_FAIL;
    }

    MMCKINFO riff{};
    MMCKINFO fmt{};
    PCMWAVEFORMAT pcm{};
    bool ok = mmioDescend(w->file, &riff, nullptr, 0) == MMSYSERR_NOERROR && riff.ckid == FOURCC_RIFF &&
              riff.fccType == mmioFOURCC('W', 'A', 'V', 'E');
    if (ok) {
        fmt.ckid = mmioFOURCC('f', 'm', 't', ' ');
        ok = mmioDescend(w->file, &fmt, &riff, MMIO_FINDCHUNK) == MMSYSERR_NOERROR && fmt.cksize >= 16 &&
             mmioRead(w->file, reinterpret_cast<HPSTR>(&pcm), 16) == 16 &&
             mmioAscend(w->file, &fmt, 0) == MMSYSERR_NOERROR;
    }
    if (ok) {
        w->data.ckid = mmioFOURCC('d', 'a', 't', 'a');
        ok = mmioDescend(w->file, &w->data, &riff, MMIO_FINDCHUNK) == MMSYSERR_NOERROR;
    }
    // The fields are used as stored, so they must describe a format that can be played.
    if (!ok || !PlayableWavFormat(pcm)) {
        FreeWav(w);
        return DSERR_BADFORMAT;
    }

    ZYNSoundDesc d{};
    d.Format.wFormatTag = pcm.wf.wFormatTag;
    d.Format.nChannels = pcm.wf.nChannels;
    d.Format.nSamplesPerSec = pcm.wf.nSamplesPerSec;
    d.Format.nAvgBytesPerSec = pcm.wf.nAvgBytesPerSec;
    d.Format.nBlockAlign = pcm.wf.nBlockAlign;
    d.Format.wBitsPerSample = pcm.wBitsPerSample;
    d.Format.cbSize = 18;
    d.DataSize = w->data.cksize;
    if (d.DataSize <= ZYNSOUND_STATIC_LIMIT || forceStatic) {
        d.BufferSize = d.DataSize;
    } else {
        d.Streaming = 1;
        d.BufferSize = 2 * d.Format.nAvgBytesPerSec;
    }
    FillFromParams(d, params);
    d.MuteAtMaxDistance = params.MuteAtMaxDistance;
    d.Algorithm3D = static_cast<DWORD>(params.Algorithm3D);
    d.Location = static_cast<DWORD>(params.Location);
    d.ResumeAtCursor = 1;
    d.FillCallback = WavRead;
    d.ReadCallback = WavRead;
    d.ReleaseCallback = WavRelease;
    d.FillUser = d.ReadUser = d.ReleaseUser = w;

    mmioClose(w->file, 0);  // the read callback reopens it
    w->file = nullptr;
    bool released = false;
    const HRESULT hr = sound->CreateBuffers(&d, &released);
    if (FAILED(hr)) {
        if (!released)
            FreeWav(w);
        return hr;
    }
    return S_OK;
}

HRESULT LoadOgg(ZYNSound* sound, const ZYNSoundParams& params, const ZYNSource& source)
{
    if (sound == nullptr)
        return E_POINTER;
    if (sound->IsLoaded())
        return DSERR_ALREADYINITIALIZED;
    if (source.kind != ZYNSOURCE_FILE || source.Path() == nullptr)
        return E_INVALIDARG;
    auto* o = new (std::nothrow) OggSource;
    if (o == nullptr)
        return E_OUTOFMEMORY;
    o->sound = sound;
    FILE* f = std::fopen(source.Path(), "rb");
    if (f == nullptr) {
        delete o;
        return DSERR_OBJECTNOTFOUND;
    }
    if (ov_open(f, &o->decoder, nullptr, 0) != 0) {
        std::fclose(f);
        delete o;
        return E_FAIL;
    }
    // From here ov_clear closes the file.
    const vorbis_info* info = ov_info(&o->decoder, -1);
    if (info == nullptr || info->channels < 1 || info->rate <= 0) {
        ov_clear(&o->decoder);
        delete o;
        return E_FAIL;
    }
    ZYNSoundDesc d{};
    d.Format.wFormatTag = WAVE_FORMAT_PCM;
    d.Format.nChannels = static_cast<WORD>(info->channels);
    d.Format.nSamplesPerSec = static_cast<DWORD>(info->rate);
    d.Format.wBitsPerSample = 16;
    d.Format.nBlockAlign = static_cast<WORD>(2 * info->channels);
    d.Format.nAvgBytesPerSec = d.Format.nBlockAlign * d.Format.nSamplesPerSec;
    d.Format.cbSize = 18;
    const ogg_int64_t frames = ov_pcm_total(&o->decoder, -1);
    if (frames < 0) {
        d.DataSize = ZYNSOUND_ENDLESS;  // no length known: a source without an end
    } else {
        const uint64_t limit = (ZYNSOUND_ENDLESS - 1) / d.Format.nBlockAlign;
        d.DataSize = static_cast<uint64_t>(frames) > limit ? ZYNSOUND_ENDLESS - 1
                                                           : static_cast<DWORD>(frames * d.Format.nBlockAlign);
    }
    d.Streaming = d.DataSize > ZYNSOUND_STATIC_LIMIT ? 1 : 0;
    d.BufferSize = d.Streaming ? 2 * d.Format.nAvgBytesPerSec : d.DataSize;
    d.ResumeAtCursor = (d.Streaming && ov_seekable(&o->decoder) != 1) ? 0 : 1;
    FillFromParams(d, params);
    d.FillCallback = OggRead;
    d.ReadCallback = OggRead;
    d.ReleaseCallback = OggRelease;
    d.FillUser = d.ReadUser = d.ReleaseUser = o;

    bool released = false;
    const HRESULT hr = sound->CreateBuffers(&d, &released);
    if (FAILED(hr)) {
        if (!released) {
            ov_clear(&o->decoder);
            delete o;
        }
        return hr;
    }
    return S_OK;
}
