// Decoding a service page of 50 message rows and splitting a 1 MB event stream: the two
// pieces of client work that run on every list refresh and every live update.
#include "core/network/engine_http.h"
#include "core/network/sse_parser.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <benchmark/benchmark.h>

using namespace ostrel;

namespace {

// Builds, outside the timed loop, the compact JSON body that BM_DecodePageOf50 parses. Uids run
// down from 100000 to 99951, and the flags vary by row: i % 7 flags rows 0, 7 and so on to 49,
// eight in all. The accented text puts multi-byte UTF-8 in the body.
QByteArray pageOf50()
{
    QJsonArray rows;
    for (int i = 0; i < 50; ++i) {
        rows.append(QJsonObject{
            {"uid", 100000 - i},
            {"subject", QStringLiteral("Relatório trimestral de vendas — revisão %1").arg(i)},
            {"from", QJsonObject{{"name", QStringLiteral("Joana Araújo")}, {"email", "joana@example.com.br"}}},
            {"to", QJsonArray{QJsonObject{{"name", "Demo"}, {"email", "demo@ostrel.test"}}}},
            {"date", "2026-12-15T09:30:00-03:00"},
            {"seen", i % 3 != 0},
            {"flagged", i % 7 == 0},
            {"has_attachments", i % 5 == 0},
            {"preview", QStringLiteral("Olá, segue em anexo o relatório com os números do trimestre e os próximos passos.")},
        });
    }
    return QJsonDocument(QJsonObject{{"messages", rows}, {"total", 12345}, {"page", 1}, {"page_size", 50}})
        .toJson(QJsonDocument::Compact);
}

// Appends whole blocks until the size is reached, so the result can pass `bytes` by part of a
// block but never ends mid-event. Each block pairs a comment ending in LF with an event ending in
// CRLF, giving the parser both line endings.
QByteArray eventStream(qsizetype bytes)
{
    QByteArray out;
    int i = 0;
    while (out.size() < bytes) {
        out += ": keep-alive\n\n";
        out += "event: mailbox\r\ndata: {\"folder\":\"Caixa de Entrada/Ação " + QByteArray::number(i++) + "\"}\r\n\r\n";
    }
    return out;
}

void BM_DecodePageOf50(benchmark::State &state)
{
    const QByteArray body = pageOf50();
    for (auto _ : state) {
        const QJsonObject page = decodeJsonObject(body);
        benchmark::DoNotOptimize(page.value(QLatin1String("messages")).toArray().size());
    }
    state.SetBytesProcessed(state.iterations() * body.size());
}
BENCHMARK(BM_DecodePageOf50);

void BM_SplitEventStream1MB(benchmark::State &state)
{
    const QByteArray stream = eventStream(1 << 20);
    const qsizetype read = state.range(0);
    for (auto _ : state) {
        // A new parser each round, so no buffered state carries over between iterations.
        SseParser parser;
        qsizetype events = 0;
        // The last slice is cut to what remains, as sliced() must stay in bounds: 1,048,600 bytes
        // read by 16384 give 64 full reads and one of 24.
        for (qsizetype at = 0; at < stream.size(); at += read)
            events += parser.feed(QByteArrayView(stream).sliced(at, std::min(read, stream.size() - at))).size();
        benchmark::DoNotOptimize(events);
    }
    state.SetBytesProcessed(state.iterations() * stream.size());
}
// Network reads of 1 KiB (typical) and 16 KiB (a burst).
BENCHMARK(BM_SplitEventStream1MB)->Arg(1024)->Arg(16384);

} // namespace

BENCHMARK_MAIN();
