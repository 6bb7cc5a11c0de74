#include "engine/demo/demo_files.h"

#include <array>
#include <vector>

namespace ostrel::engine {

namespace {

std::uint32_t crc32(const std::string &data, std::uint32_t crc = 0)
{
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (unsigned char b : data)
        crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

void put32(std::string &out, std::uint32_t v)
{
    out += static_cast<char>(v >> 24);
    out += static_cast<char>(v >> 16);
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v);
}

void chunk(std::string &out, const char *type, const std::string &data)
{
    put32(out, static_cast<std::uint32_t>(data.size()));
    const std::string body = std::string(type, 4) + data;
    out += body;
    put32(out, crc32(body));
}

// zlib stream made of stored (uncompressed) deflate blocks.
std::string zlibStored(const std::string &data)
{
    std::string out = "\x78\x01";
    std::size_t pos = 0;
    do {
        const std::size_t len = std::min<std::size_t>(65535, data.size() - pos);
        const bool last = pos + len == data.size();
        out += static_cast<char>(last ? 1 : 0);
        out += static_cast<char>(len & 0xFF);
        out += static_cast<char>(len >> 8);
        out += static_cast<char>(~len & 0xFF);
        out += static_cast<char>((~len >> 8) & 0xFF);
        out.append(data, pos, len);
        pos += len;
    } while (pos < data.size());
    std::uint32_t a = 1, b = 0;
    for (unsigned char c : data) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    put32(out, (b << 16) | a);
    return out;
}

} // namespace

std::string DemoFiles::png(int width, int height, std::uint32_t rgbA, std::uint32_t rgbB)
{
    std::string raw;
    for (int y = 0; y < height; ++y) {
        raw += '\0';
        for (int x = 0; x < width; ++x) {
            const std::uint32_t c = ((x + y) / 8) % 2 ? rgbB : rgbA;
            raw += static_cast<char>(c >> 16);
            raw += static_cast<char>(c >> 8);
            raw += static_cast<char>(c);
        }
    }
    std::string out = "\x89PNG\r\n\x1a\n";
    std::string ihdr;
    put32(ihdr, static_cast<std::uint32_t>(width));
    put32(ihdr, static_cast<std::uint32_t>(height));
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);
    chunk(out, "IHDR", ihdr);
    chunk(out, "IDAT", zlibStored(raw));
    chunk(out, "IEND", "");
    return out;
}

std::string DemoFiles::jpeg()
{
    std::string out;
    auto bytes = [&out](std::initializer_list<int> list) {
        for (int b : list)
            out += static_cast<char>(b);
    };
    bytes({0xFF, 0xD8});
    bytes({0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00});
    bytes({0xFF, 0xDB, 0x00, 0x43, 0x00});
    out.append(64, '\x01');
    bytes({0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x08, 0x00, 0x08, 0x01, 0x01, 0x11, 0x00});
    // DC table: one code "0" for category 10; AC table: one code "0" for end-of-block.
    bytes({0xFF, 0xC4, 0x00, 0x14, 0x00, 0x01});
    out.append(15, '\0');
    bytes({0x0A});
    bytes({0xFF, 0xC4, 0x00, 0x14, 0x10, 0x01});
    out.append(15, '\0');
    bytes({0x00});
    bytes({0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00});
    // "0" + 640 in ten bits + "0" (EOB), padded with ones: a light grey block.
    bytes({0x50, 0x0F});
    bytes({0xFF, 0xD9});
    return out;
}

std::string DemoFiles::pdf(const std::string &title, const std::string &line)
{
    auto escape = [](const std::string &s) {
        std::string r;
        for (char c : s) {
            if (c == '(' || c == ')' || c == '\\')
                r += '\\';
            r += (static_cast<unsigned char>(c) < 0x80) ? c : '?';
        }
        return r;
    };
    const std::string content = "BT /F1 18 Tf 72 760 Td (" + escape(title) + ") Tj 0 -28 Td /F1 12 Tf (" + escape(line)
                                + ") Tj ET\n";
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
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t off : offsets) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%010zu 00000 n \n", off);
        out += buf;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
           + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

} // namespace ostrel::engine
