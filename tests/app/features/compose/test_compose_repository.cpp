/*
 * Checks how a Draft turns into a POST to /v1/send and how the answer turns into a message id or
 * an exception. Each test function or data row gets a fresh scripted server and an EngineHttp
 * pointed at it; the repository is built on a raw pointer to that EngineHttp, so it has to go
 * first. sampleDraft() and kCommon hold the same content, once as objects and once as JSON, and
 * must be changed together.
 */
#include "support/await_task.h"
#include "core/failure.h"
#include "core/network/engine_http.h"
#include "features/compose/data/repositories/compose_repository_impl.h"
#include "support/scripted_server.h"

#include <QJsonDocument>
#include <QTest>

using namespace ostrel;
using namespace ostrel::test;
using ostrel::test::awaitTask;

namespace {

Draft sampleDraft(ComposeMode mode)
{
    Draft draft;
    draft.mode = mode;
    draft.to = {Address{"Ana", "ana@x.com"}, Address{"", "bia@x.com"}};
    draft.cc = {Address{"Caio", "caio@x.com"}};
    draft.bcc = {Address{"", "eu@x.com"}};
    draft.subject = "  Re: pauta ";
    draft.text = "linha 1\nlinha 2\n";
    // The literal is split because "\x10abc" would be read as one long hex escape. The length of 6
    // keeps the leading zero byte. The bytes 00 ff 10 61 62 63 become "AP8QYWJj" in base64, the
    // data expected in kCommon.
    draft.attachments = {OutgoingAttachment{"a.bin", "application/octet-stream", QByteArray("\x00\xff\x10" "abc", 6)},
                         OutgoingAttachment{"vazio.txt", "text/plain", QByteArray()},
                         OutgoingAttachment{"b.txt", "text/plain", "ab"}};
    if (mode != ComposeMode::newMessage)
        draft.source = MessageRef{"[Gmail]/Enviados", 4242};
    // Set in every mode, yet absent from the expected JSON: these names must not reach the request
    // body.
    draft.forwardedAttachments = {"nao-enviado.pdf"};
    return draft;
}

// A fragment without its outer braces, so that body() can append a reference, which brings its own
// leading comma. In the raw strings \n stays as two characters until the JSON parser makes a line
// break of them. The spaces around the subject are kept.
const QByteArray kCommon =
    R"("to":[{"name":"Ana","email":"ana@x.com"},{"name":"","email":"bia@x.com"}],)"
    R"("cc":[{"name":"Caio","email":"caio@x.com"}],"bcc":[{"name":"","email":"eu@x.com"}],)"
    R"("subject":"  Re: pauta ","text":"linha 1\nlinha 2\n",)"
    R"("attachments":[{"filename":"a.bin","content_type":"application/octet-stream","data":"AP8QYWJj"},)"
    R"({"filename":"vazio.txt","content_type":"text/plain","data":""},)"
    R"({"filename":"b.txt","content_type":"text/plain","data":"YWI="}])";

} // namespace

class ComposeRepositoryTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ScriptedServer> server;
    std::unique_ptr<EngineHttp> http;

private slots:
    void init()
    {
        server = std::make_unique<ScriptedServer>();
        QVERIFY(server->start());
        http = std::make_unique<EngineHttp>(server->baseUrl());
    }

    void cleanup()
    {
        // The client goes before the server it talks to. The members are declared in the order
        // that gives the same sequence on destruction.
        http.reset();
        server.reset();
    }

    void body_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QByteArray>("reference");
        QTest::newRow("new message") << int(ComposeMode::newMessage) << QByteArray();
        QTest::newRow("reply") << int(ComposeMode::reply)
                               << QByteArray(R"(,"reply_to":{"folder":"[Gmail]/Enviados","uid":4242})");
        // Reply all sends the same "reply_to" as a plain reply; the difference between the two
        // modes isn't visible in the body.
        QTest::newRow("reply all") << int(ComposeMode::replyAll)
                                   << QByteArray(R"(,"reply_to":{"folder":"[Gmail]/Enviados","uid":4242})");
        QTest::newRow("forward") << int(ComposeMode::forward)
                                 << QByteArray(R"(,"forward":{"folder":"[Gmail]/Enviados","uid":4242})");
    }
    void body()
    {
        QFETCH(int, mode);
        QFETCH(QByteArray, reference);
        server->route("POST", "/v1/send", ScriptedResponse::json(R"({"message_id":"<m1@x>"})"));
        ComposeRepositoryImpl repository(http.get());
        Draft draft = sampleDraft(ComposeMode(mode));
        // The sender travels as the "mailbox" query item and not in the body, where an extra key
        // would break the comparison below. Its plus sign has to arrive as a plus.
        draft.from = "ana+casa@x.com";
        QCOMPARE(awaitTask(repository.send(draft)), QStringLiteral("<m1@x>"));

        // value(0) gives an empty request if none was recorded, so the checks fail instead of
        // reading past the end.
        const RecordedRequest request = server->requests().value(0);
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, QByteArray("/v1/send"));
        QCOMPARE(request.queryItems(), (QList<std::pair<QString, QString>>{{"mailbox", "ana+casa@x.com"}}));
        QCOMPARE(request.header("content-type"), QByteArray("application/json"));
        const QJsonObject expected = QJsonDocument::fromJson("{" + kCommon + reference + "}").object();
        // A syntax error in the expected text would parse to an empty object; this catches it
        // before the comparisons.
        QVERIFY(!expected.isEmpty());
        QCOMPARE(QJsonDocument::fromJson(request.body).object(), expected);
        QCOMPARE(ComposeRepositoryImpl::toJson(draft), expected);
    }

    // The mode alone doesn't produce a reference: without a source both keys are left out.
    void replyWithoutSourceHasNoReference()
    {
        Draft draft = sampleDraft(ComposeMode::reply);
        draft.source.reset();
        const QJsonObject json = ComposeRepositoryImpl::toJson(draft);
        QVERIFY(!json.contains("reply_to"));
        QVERIFY(!json.contains("forward"));
    }

    void answers()
    {
        // Queued answers are used up one per request, so their order has to match the three sends
        // below: no id gives an empty string, an id that isn't a string gives ProtocolError, and
        // status 413 gives a Failure.
        server->queue("POST", "/v1/send", ScriptedResponse::json("{}"));
        server->queue("POST", "/v1/send", ScriptedResponse::json(R"({"message_id":5})"));
        server->queue("POST", "/v1/send",
                      ScriptedResponse::json(R"({"error":"Anexo grande demais.","code":"too_big"})", 413));
        ComposeRepositoryImpl repository(http.get());
        const Draft draft = sampleDraft(ComposeMode::newMessage);
        // Without a sender there is no selector.
        QCOMPARE(awaitTask(repository.send(draft)), QString());
        QVERIFY(server->requests().value(0).rawQuery.isEmpty());
        QVERIFY_THROWS_EXCEPTION(ProtocolError, awaitTask(repository.send(draft)));
        // Caught by hand because the message and code taken from the error body are checked too,
        // not just the exception type.
        try {
            awaitTask(repository.send(draft));
            QFAIL("no failure");
        } catch (const Failure &failure) {
            QCOMPARE(failure.message(), QStringLiteral("Anexo grande demais."));
            QCOMPARE(failure.code(), std::optional<QString>("too_big"));
        }
    }
};

QTEST_GUILESS_MAIN(ComposeRepositoryTest)
#include "test_compose_repository.moc"
