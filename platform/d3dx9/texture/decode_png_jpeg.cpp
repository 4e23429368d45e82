// PNG (libpng's simplified reader) and JPEG (libjpeg) decoding into 32-bit
// BGRA texels, that is D3DFMT_A8R8G8B8 / X8R8G8B8 in memory.
#include "platform/d3dx9/texture/image.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>
// After jpeglib.h: the message codes.
#include <jerror.h>

namespace rb::texture {

namespace {

bool CheckSize(const char* format, UINT width, UINT height, std::string* error) {
    if (width == 0 || height == 0 || width > kMaxImageSide || height > kMaxImageSide ||
        (uint64_t)width * height > kMaxImageTexels) {
        *error = std::string(format) + ": unsupported size " + std::to_string(width) + "x" +
                 std::to_string(height);
        return false;
    }
    return true;
}

} // namespace

bool DecodePng(const uint8_t* data, size_t size, Image* out, std::string* error) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, data, size)) {
        *error = std::string("PNG: ") + png.message;
        png_image_free(&png);
        return false;
    }
    bool alpha = png.format & PNG_FORMAT_FLAG_ALPHA;
    if (!CheckSize("PNG", png.width, png.height, error)) {
        png_image_free(&png);
        return false;
    }
    // Palette transparency also comes out as alpha.
    png.format = PNG_FORMAT_BGRA;
    ImageLevel level = MakeLevel32(png.width, png.height);
    if (!png_image_finish_read(&png, nullptr, level.data.data(), (png_int_32)level.pitch,
                               nullptr)) {
        *error = std::string("PNG: ") + png.message;
        png_image_free(&png);
        return false;
    }
    out->format = alpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
    out->fileFormat = D3DXIFF_PNG;
    out->levels.assign(1, std::move(level));
    return true;
}

namespace {

struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void OnJpegError(j_common_ptr cinfo) {
    JpegError* e = (JpegError*)cinfo->err;
    (*cinfo->err->format_message)(cinfo, e->message);
    std::longjmp(e->jump, 1);
}

// libjpeg only warns when the data ends early: it invents an end marker and
// fills the missing rows with grey. Such a file is refused, as a truncated
// PNG, BMP, TGA or DDS is; other warnings are not traced.
void OnJpegMessage(j_common_ptr cinfo, int level) {
    const int code = cinfo->err->msg_code;
    if (level < 0 && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER))
        OnJpegError(cinfo);
}

} // namespace

// The decoding runs between setjmp and the cleanup with only plain data in
// scope, so that a longjmp from libjpeg skips no destructor.
bool DecodeJpeg(const uint8_t* data, size_t size, Image* out, std::string* error) {
    jpeg_decompress_struct cinfo;
    JpegError jerr;
    cinfo.err = jpeg_std_error(&jerr.mgr);
    jerr.mgr.error_exit = OnJpegError;
    jerr.mgr.emit_message = OnJpegMessage;
    jerr.message[0] = 0;
    // Volatile: its value must survive the longjmp back to setjmp.
    uint8_t* volatile pixels = nullptr;
    UINT width = 0, height = 0;
    const char* sizeProblem = nullptr;
    if (setjmp(jerr.jump)) {
        jpeg_destroy_decompress(&cinfo);
        std::free(pixels);
        *error = std::string("JPEG: ") + jerr.message;
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, (unsigned long)size);
    jpeg_read_header(&cinfo, TRUE);
    width = cinfo.image_width;
    height = cinfo.image_height;
    if (width == 0 || height == 0 || width > kMaxImageSide || height > kMaxImageSide ||
        (uint64_t)width * height > kMaxImageTexels) {
        sizeProblem = "unsupported size";
    } else {
        cinfo.out_color_space = JCS_EXT_BGRX;
        jpeg_start_decompress(&cinfo);
        pixels = (uint8_t*)std::malloc((size_t)width * height * 4);
        if (!pixels) {
            sizeProblem = "out of memory";
        } else {
            while (cinfo.output_scanline < cinfo.output_height) {
                JSAMPROW row = pixels + (size_t)cinfo.output_scanline * width * 4;
                jpeg_read_scanlines(&cinfo, &row, 1);
            }
            jpeg_finish_decompress(&cinfo);
        }
    }
    jpeg_destroy_decompress(&cinfo);
    if (sizeProblem) {
        std::free(pixels);
        *error = std::string("JPEG: ") + sizeProblem + " " + std::to_string(width) + "x" +
                 std::to_string(height);
        return false;
    }
    ImageLevel level = MakeLevel32(width, height);
    std::memcpy(level.data.data(), pixels, level.data.size());
    std::free(pixels);
    // The X byte libjpeg leaves is set to opaque.
    for (size_t i = 3; i < level.data.size(); i += 4)
        level.data[i] = 0xFF;
    out->format = D3DFMT_X8R8G8B8;
    out->fileFormat = D3DXIFF_JPG;
    out->levels.assign(1, std::move(level));
    return true;
}

} // namespace rb::texture
