#pragma once

// Message parts written out by hand for tests: base64 text and nested multiparts.

#include <algorithm>
#include <cstddef>
#include <string>

namespace ostrel::engine::test {

// Base64 of `bytes`, in lines of `lineLength` characters (0: one line) each ended by `newline`.
inline std::string base64(const std::string &bytes, std::size_t lineLength = 0, const char *newline = "")
{
    static const char *table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out, line;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        unsigned v = 0;
        for (std::size_t k = 0; k < 3; ++k)
            v = v << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        for (std::size_t k = 0; k < 4; ++k)
            line += k <= n ? table[(v >> (18 - 6 * k)) & 63] : '=';
        if (lineLength && line.size() >= lineLength) {
            out += line + newline;
            line.clear();
        }
    }
    return out + line + (lineLength ? newline : "");
}

// A message of multiparts nested `levels` deep, a text part at the top and at the bottom.
inline std::string nestedMultiparts(int levels)
{
    std::string open, close;
    for (int i = 0; i < levels; ++i) {
        const std::string b = "b" + std::to_string(i);
        open += "Content-Type: multipart/mixed; boundary=\"" + b + "\"\r\n\r\n--" + b + "\r\n";
        if (i == 0)
            open += "Content-Type: text/plain\r\n\r\ntopo\r\n--" + b + "\r\n";
        close = "\r\n--" + b + "--\r\n" + close;
    }
    return "From: a@exemplo.com\r\nSubject: ninho\r\nMIME-Version: 1.0\r\n" + open
        + "Content-Type: text/plain\r\n\r\nfundo do poço" + close;
}

} // namespace ostrel::engine::test
