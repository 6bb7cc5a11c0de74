/*
 * Connects GMime's C streams to C++ strings and callbacks. Written bytes go through a small custom
 * stream that passes each piece to a function, or into GMime's null stream when only their number
 * is wanted. Source bytes are read straight from the caller's memory. An exception from the
 * receiving function is parked while GMime's C code unwinds and thrown again afterwards.
 */
#include "engine/mail/gmime_runtime.h"

#include <gmime/gmime.h>

#include <exception>
#include <mutex>

namespace ostrel::engine {

namespace {

// A GMime stream that hands what is written to a function.
struct StringSink
{
    // Must stay the first member: GObject casts one address between StringSink and GMimeStream.
    GMimeStream parent;
    const std::function<void(std::string_view)> *put;
    // What `put` threw, carried past GMime's C frames and thrown again once the write is over.
    std::exception_ptr *error;
};

struct StringSinkClass
{
    GMimeStreamClass parent;
};

G_DEFINE_TYPE(StringSink, string_sink, GMIME_TYPE_STREAM)

ssize_t stringSinkWrite(GMimeStream *stream, const char *buf, size_t len)
{
    auto *sink = reinterpret_cast<StringSink *>(stream);
    // After one failure `put` is not called again, even if GMime goes on writing, so the first
    // exception is the one kept.
    if (*sink->error)
        return -1;
    try {
        (*sink->put)(std::string_view(buf, len));
    } catch (...) {
        *sink->error = std::current_exception();
        return -1;
    }
    // Claims the whole piece, so GMime does not take it for a short write.
    return static_cast<ssize_t>(len);
}

int stringSinkFlush(GMimeStream *)
{
    return 0;
}

void string_sink_class_init(StringSinkClass *klass)
{
    GMimeStreamClass *stream = GMIME_STREAM_CLASS(klass);
    stream->write = stringSinkWrite;
    stream->flush = stringSinkFlush;
}

void string_sink_init(StringSink *sink)
{
    // writeThrough must set both before the first write, which dereferences them unchecked.
    sink->put = nullptr;
    sink->error = nullptr;
}

void releaseBorrowed(gpointer array)
{
    // The bytes belong to the caller: only the array's own record goes.
    g_byte_array_free(static_cast<GByteArray *>(array), FALSE);
}

} // namespace

GMimeStream *GmimeRuntime::borrowedStream(std::string_view bytes)
{
    ensure();
    GByteArray *array = g_byte_array_new();
    array->data = reinterpret_cast<guint8 *>(const_cast<char *>(bytes.data()));
    array->len = static_cast<guint>(bytes.size());
    GMimeStream *stream = g_mime_stream_mem_new_with_byte_array(array);
    // As owner, the stream would free the array together with the caller's bytes.
    g_mime_stream_mem_set_owner(GMIME_STREAM_MEM(stream), FALSE);
    // Ties the array's record to the stream's lifetime: it is released when the last reference to
    // the stream goes.
    g_object_set_data_full(G_OBJECT(stream), "ostrel-borrowed", array, &releaseBorrowed);
    return stream;
}

namespace {

// The caller frees the result; without dosNewlines GMime's default line ending stays.
GMimeFormatOptions *formatOptions(bool dosNewlines)
{
    GMimeFormatOptions *options = g_mime_format_options_new();
    if (dosNewlines)
        g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
    return options;
}

} // namespace

std::int64_t GmimeRuntime::measure(GMimeObject *object, bool dosNewlines)
{
    ensure();
    GMimeFormatOptions *options = formatOptions(dosNewlines);
    GMimeStream *counter = g_mime_stream_null_new();
    g_mime_object_write_to_stream(object, options, counter);
    const gint64 size = GMIME_STREAM_NULL(counter)->written;
    g_object_unref(counter);
    g_mime_format_options_free(options);
    return size;
}

void GmimeRuntime::writeTo(GMimeObject *object, bool dosNewlines, const std::function<void(std::string_view)> &put)
{
    GMimeFormatOptions *options = formatOptions(dosNewlines);
    try {
        writeThrough([&](GMimeStream *stream) { g_mime_object_write_to_stream(object, options, stream); }, put);
    } catch (...) {
        g_mime_format_options_free(options);
        throw;
    }
    g_mime_format_options_free(options);
}

void GmimeRuntime::writeThrough(const std::function<void(GMimeStream *)> &write,
                                const std::function<void(std::string_view)> &put)
{
    ensure();
    auto *sink = static_cast<StringSink *>(g_object_new(string_sink_get_type(), nullptr));
    std::exception_ptr error;
    sink->put = &put;
    sink->error = &error;
    // Starts at position 0 with no end bound (-1), so output of any length is accepted.
    g_mime_stream_construct(&sink->parent, 0, -1);
    try {
        write(&sink->parent);
    } catch (...) {
        g_object_unref(sink);
        throw;
    }
    // The sink points at this call's locals, so `write` must not keep a reference to it.
    g_object_unref(sink);
    if (error)
        std::rethrow_exception(error);
}

std::uint64_t GmimeRuntime::count(const std::function<void(GMimeStream *)> &write)
{
    ensure();
    GMimeStream *counter = g_mime_stream_null_new();
    try {
        write(counter);
    } catch (...) {
        g_object_unref(counter);
        throw;
    }
    const std::uint64_t size = GMIME_STREAM_NULL(counter)->written;
    g_object_unref(counter);
    return size;
}

std::string GmimeRuntime::write(GMimeObject *object, bool dosNewlines)
{
    std::string out;
    // Holds only because both passes use the same dosNewlines and the object does not change
    // between them.
    out.reserve(static_cast<std::size_t>(measure(object, dosNewlines)));
    writeTo(object, dosNewlines, [&out](std::string_view piece) { out.append(piece); });
    return out;
}

void GmimeRuntime::ensure()
{
    static std::once_flag once;
    // Threads arriving during the first call wait until initialisation is complete.
    std::call_once(once, [] { g_mime_init(); });
}

} // namespace ostrel::engine
