// PNG and JPEG decoding through libpng and libjpeg-turbo: libraries written and fuzzed for
// hostile input (stb_image is not; its JPEG reader overruns a Huffman table on a 9-byte file).
//
// Both libraries report errors by longjmp. The functions that call setjmp keep everything they
// change in a job object owned by their caller, so nothing of theirs is left half-made when a
// damaged file jumps back; the job's destructor releases the library state.
#include "platform/d3dx9/D3DXInternal.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <png.h>

namespace zyn::d3dx {

namespace {

// ---- PNG ---------------------------------------------------------------------------------------
struct PngJob {
    const BYTE* data;
    size_t size;
    size_t at = 0;
    png_structp png = nullptr;
    png_infop info = nullptr;
    Image* image = nullptr;
    std::vector<png_bytep> rows;
    UINT width = 0, height = 0;
    bool alpha = false;
    ~PngJob()
    {
        if (png)
            png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

void PngRead(png_structp png, png_bytep out, size_t n)
{
    auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
    if (n > job->size - job->at)
        png_error(png, "truncated");
    std::memcpy(out, job->data + job->at, n);
    job->at += n;
}

[[noreturn]] void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngWarning(png_structp, png_const_charp) {}

// The header (image null) or the whole image, as B, G, R, A bytes.
bool RunPng(PngJob* job, bool decode)
{
    if (setjmp(png_jmpbuf(job->png)))
        return false;
    png_set_read_fn(job->png, job, PngRead);
    // Chunks beyond a few megabytes (text, profiles) are damage here, not images.
    png_set_chunk_malloc_max(job->png, 8u << 20);
    png_read_info(job->png, job->info);
    png_uint_32 w = 0, h = 0;
    int depth = 0, colour = 0;
    png_get_IHDR(job->png, job->info, &w, &h, &depth, &colour, nullptr, nullptr, nullptr);
    job->width = w;
    job->height = h;
    job->alpha = (colour & PNG_COLOR_MASK_ALPHA) || png_get_valid(job->png, job->info, PNG_INFO_tRNS);
    if (!decode)
        return true;
    if (!PlausiblePixelCount(w, h, job->size))
        return false;
    png_set_expand(job->png);
    png_set_strip_16(job->png);
    png_set_gray_to_rgb(job->png);
    png_set_bgr(job->png);
    if (!job->alpha)
        png_set_filler(job->png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(job->png);
    png_read_update_info(job->png, job->info);
    if (png_get_rowbytes(job->png, job->info) != static_cast<size_t>(w) * 4)
        return false;
    ImageLevel& l = PrepareSingleLevel(*job->image, w, h, job->alpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8, D3DXIFF_PNG);
    job->rows.resize(h);
    for (UINT y = 0; y < h; ++y)
        job->rows[y] = l.bytes.data() + static_cast<size_t>(y) * l.pitch;
    png_read_image(job->png, job->rows.data());
    png_read_end(job->png, nullptr);
    return true;
}

// ---- JPEG --------------------------------------------------------------------------------------
struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

struct JpegJob {
    const BYTE* data;
    size_t size;
    jpeg_decompress_struct cinfo{};
    JpegError error{};
    jpeg_progress_mgr progress{};
    bool created = false;
    Image* image = nullptr;
    std::vector<BYTE> cmyk;
    UINT width = 0, height = 0;
    ~JpegJob()
    {
        if (created)
            jpeg_destroy_decompress(&cinfo);
    }
};

[[noreturn]] void JpegExit(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1); }
void JpegMessage(j_common_ptr) {}

// A progressive file of thousands of tiny scans decodes the whole image once per scan; real
// encoders write about ten.
constexpr int kMaxJpegScans = 500;
void JpegProgress(j_common_ptr cinfo)
{
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > kMaxJpegScans)
        JpegExit(cinfo);
}

bool RunJpeg(JpegJob* job, bool decode)
{
    j_decompress_ptr cinfo = &job->cinfo;
    cinfo->err = jpeg_std_error(&job->error.mgr);
    job->error.mgr.error_exit = JpegExit;
    job->error.mgr.output_message = JpegMessage;
    if (setjmp(job->error.jump))
        return false;
    jpeg_create_decompress(cinfo);
    job->created = true;
    job->progress.progress_monitor = JpegProgress;
    cinfo->progress = &job->progress;
    jpeg_mem_src(cinfo, job->data, static_cast<unsigned long>(job->size));
    if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK)
        return false;
    job->width = cinfo->image_width;
    job->height = cinfo->image_height;
    if (!decode)
        return true;
    if (!PlausiblePixelCount(job->width, job->height, job->size))
        return false;
    // Adobe's CMYK and YCCK files store inverted ink; libjpeg hands CMYK back as stored.
    const bool inks = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
    cinfo->out_color_space = inks ? JCS_CMYK : JCS_EXT_BGRA;
    jpeg_start_decompress(cinfo);
    if (cinfo->output_width != job->width || cinfo->output_height != job->height || cinfo->output_components != 4)
        return false;
    ImageLevel& l = PrepareSingleLevel(*job->image, job->width, job->height, D3DFMT_X8R8G8B8, D3DXIFF_JPG);
    while (cinfo->output_scanline < cinfo->output_height) {
        JSAMPROW row = l.bytes.data() + static_cast<size_t>(cinfo->output_scanline) * l.pitch;
        if (jpeg_read_scanlines(cinfo, &row, 1) != 1)
            return false;
        if (inks) {
            for (UINT x = 0; x < job->width; ++x) {
                BYTE* p = row + 4 * x;
                const unsigned c = p[0], m = p[1], y = p[2], k = p[3];
                p[0] = static_cast<BYTE>(y * k / 255);
                p[1] = static_cast<BYTE>(m * k / 255);
                p[2] = static_cast<BYTE>(c * k / 255);
                p[3] = 0xFF;
            }
        } else {
            for (UINT x = 0; x < job->width; ++x)
                row[4 * x + 3] = 0xFF;
        }
    }
    jpeg_finish_decompress(cinfo);
    return true;
}

}  // namespace

HRESULT DecodePng(const BYTE* data, size_t size, D3DXIMAGE_INFO* info, Image* image)
{
    PngJob job{data, size};
    job.image = image;
    job.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (!job.png)
        return E_OUTOFMEMORY;
    job.info = png_create_info_struct(job.png);
    if (!job.info)
        return E_OUTOFMEMORY;
    if (!RunPng(&job, image != nullptr) || job.width == 0 || job.height == 0) {
        if (image)
            image->levels.clear();
        return D3DXERR_INVALIDDATA;
    }
    if (info)
        InitImageInfo(*info, job.width, job.height, 1, job.alpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8, D3DXIFF_PNG);
    return S_OK;
}

HRESULT DecodeJpeg(const BYTE* data, size_t size, D3DXIMAGE_INFO* info, Image* image)
{
    JpegJob job{data, size};
    job.image = image;
    if (!RunJpeg(&job, image != nullptr) || job.width == 0 || job.height == 0) {
        if (image)
            image->levels.clear();
        return D3DXERR_INVALIDDATA;
    }
    if (info)
        InitImageInfo(*info, job.width, job.height, 1, D3DFMT_X8R8G8B8, D3DXIFF_JPG);
    return S_OK;
}

}  // namespace zyn::d3dx
