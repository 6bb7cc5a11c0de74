#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

typedef struct _GMimeStream GMimeStream;
typedef struct _GMimeObject GMimeObject;

namespace ostrel::engine {

// Initialises GMime once per process, from any thread.
class GmimeRuntime
{
public:
    static void ensure();

    // A read-only GMime memory stream over `bytes`, which it neither copies nor owns: they must
    // stay alive and unchanged until the stream and everything made from it are gone. A message
    // source or an attachment of megabytes is then not held twice.
    [[nodiscard]] static GMimeStream *borrowedStream(std::string_view bytes);

    // `object` written out, into a string reserved at its exact size (one counting pass first),
    // so that the bytes are neither held twice nor moved while the string grows.
    [[nodiscard]] static std::string write(GMimeObject *object, bool dosNewlines);

    // The size `object` writes out to, and the same bytes handed to `put` piece by piece (so a
    // message of tens of megabytes can go to the store without being whole in memory).
    [[nodiscard]] static std::int64_t measure(GMimeObject *object, bool dosNewlines);
    static void writeTo(GMimeObject *object, bool dosNewlines, const std::function<void(std::string_view)> &put);
    // Runs `write` with a stream that hands what is written to it to `put`, piece by piece; what
    // `put` throws stops the writing and is thrown again once `write` has returned.
    static void writeThrough(const std::function<void(GMimeStream *)> &write,
                             const std::function<void(std::string_view)> &put);
    // The number of bytes `write` writes to the stream it is given, which keeps none of them.
    [[nodiscard]] static std::uint64_t count(const std::function<void(GMimeStream *)> &write);
};

} // namespace ostrel::engine
