/*
 * Encodes pictures as PNG and JPEG and writes a small PDF by hand, each returned as a string of
 * file bytes. The two picture encoders read tightly packed RGB rows and turn a library failure,
 * which arrives as a long jump, into a C++ exception after freeing what the library holds. The PDF
 * is assembled in order because its closing table needs the byte position of each object.
 */
#include "engine/demo/demo_files.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

// libjpeg's header needs FILE and size_t declared first.
#include <jpeglib.h>
#include <png.h>

namespace ostrel::engine {

namespace {

// libpng calls this for each piece of output; the pointer it gives back is the string registered
// with png_set_write_fn.
void appendPng(png_structp png, png_bytep data, png_size_t length)
{
    static_cast<std::string *>(png_get_io_ptr(png))->append(reinterpret_cast<const char *>(data), length);
}

// Both libraries report a failure (only running out of memory, for pictures made here) by
// never returning from their error handler: a long jump back into the encoder, which gives up.
struct JpegErrors
{
    // Must stay the first member: the handler receives a pointer to this part and casts it to the
    // whole struct.
    jpeg_error_mgr manager;
    std::jmp_buf back;
};

[[noreturn]] void jpegFailed(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegErrors *>(info->err)->back, 1);
}

} // namespace

std::string DemoFiles::png(const DemoPicture &picture)
{
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // setjmp returns 0 at first; a later libpng failure resumes here with another value and takes
    // the cleanup branch. The same branch serves a failed creation, since the destroy call accepts
    // null pointers.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("could not encode the demo PNG");
    }
    png_set_write_fn(png, &out, appendPng, nullptr);
    // Seeding speed over the last few per cent of size.
    png_set_compression_level(png, 3);
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width), static_cast<png_uint_32>(picture.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Rows have no padding: at width 100, row 2 starts at byte 600.
    for (int y = 0; y < picture.height; ++y)
        png_write_row(png, picture.rgb.data() + static_cast<std::size_t>(y) * picture.width * 3);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::string DemoFiles::jpeg(const DemoPicture &picture, int quality)
{
    jpeg_compress_struct info{};
    JpegErrors errors{};
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jpegFailed;
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    // Set before jpeg_create_compress, which can itself fail. Since info starts zeroed, destroying
    // it before creation does nothing.
    if (setjmp(errors.back)) {
        jpeg_destroy_compress(&info);
        std::free(buffer);
        throw std::runtime_error("could not encode the demo JPEG");
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(picture.width);
    info.image_height = static_cast<JDIMENSION>(picture.height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // Picks its defaults from in_color_space, so that must be set first.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        auto *row = const_cast<JSAMPROW>(picture.rgb.data() + static_cast<std::size_t>(info.next_scanline) * picture.width * 3);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    std::string out(reinterpret_cast<const char *>(buffer), size);
    jpeg_destroy_compress(&info);
    // jpeg_mem_dest allocates this buffer with malloc and leaves it to the caller; destroying the
    // compressor doesn't free it.
    std::free(buffer);
    return out;
}

std::string DemoFiles::pdf(const std::string &title, const std::string &line)
{
    // Parentheses and backslashes would end or alter a PDF string. Non-ASCII becomes one "?" per
    // byte, so a UTF-8 "é" gives two.
    auto escape = [](const std::string &s) {
        std::string r;
        for (char c : s) {
            if (c == '(' || c == ')' || c == '\\')
                r += '\\';
            r += (static_cast<unsigned char>(c) < 0x80) ? c : '?';
        }
        return r;
    };
    // The second Td is relative to the first: 760 - 28 puts the line at height 732.
    const std::string content = "BT /F1 18 Tf 72 760 Td (" + escape(title) + ") Tj 0 -28 Td /F1 12 Tf (" + escape(line)
                                + ") Tj ET\n";
    // Position sets the object number, index 0 being object 1, and references such as "4 0 R" rely
    // on this order.
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    std::string out = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended; the first is 9, the length of the header line.
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t off : offsets) {
        char buf[32];
        // Each entry must be exactly 20 bytes, including the space before the newline.
        std::snprintf(buf, sizeof buf, "%010zu 00000 n \n", off);
        out += buf;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
           + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

} // namespace ostrel::engine
