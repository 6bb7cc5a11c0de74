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
};

} // namespace ostrel::engine
