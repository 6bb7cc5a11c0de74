/*
 * Tests the contacts repository over real HTTP against a scripted server started for each test. A
 * test sets the answer for /v1/contacts, runs a search to its end with awaitTask, then checks the
 * recorded request, the decoded contacts or the exception. Missing values are tolerated and become
 * empty, values of the wrong type raise ProtocolError, and an HTTP error becomes a Failure
 * carrying the server's text.
 */
#include "core/failure.h"
#include "core/network/engine_http.h"
#include "features/contacts/data/repositories/contacts_repository_impl.h"
#include "support/scripted_server.h"
#include "support/await_task.h"

#include <QCoroTask>
#include <QJsonDocument>
#include <QTest>

using namespace ostrel;
using namespace ostrel::test;

class ContactsRepositoryTest : public QObject
{
    Q_OBJECT

private:
    // Each object depends on the one above it: the client uses the server's address, and the
    // repository uses the client.
    std::unique_ptr<ScriptedServer> server;
    std::unique_ptr<EngineHttp> http;
    std::unique_ptr<ContactsRepositoryImpl> repository;

private slots:
    // Qt Test calls this before each test function and each data row, so requests recorded by one
    // row do not count in the next.
    void init()
    {
        server = std::make_unique<ScriptedServer>();
        QVERIFY(server->start());
        http = std::make_unique<EngineHttp>(server->baseUrl());
        repository = std::make_unique<ContactsRepositoryImpl>(*http);
    }

    // Takes things down in the reverse order, so the repository never refers to a destroyed
    // client.
    void cleanup()
    {
        repository.reset();
        http.reset();
        server.reset();
    }

    void request_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("limit"); // -1: the default
        QTest::addColumn<QByteArray>("rawQuery");
        // The parameter q is sent even when the query is empty.
        QTest::newRow("empty query, default limit") << "" << -1 << QByteArray("q=&limit=20");
        // The query is not trimmed, and "&" and "=" are escaped as %26 and %3D; left raw they
        // would split it into further parameters.
        QTest::newRow("text kept as typed") << " Ana & Bia=1 " << -1
                                            << QByteArray("q=%20Ana%20%26%20Bia%3D1%20&limit=20");
        // Characters outside ASCII go as percent-encoded UTF-8, so "ã" takes two bytes, %C3%A3.
        QTest::newRow("own limit") << "joão@x.com" << 5 << QByteArray("q=jo%C3%A3o%40x.com&limit=5");
    }
    void request()
    {
        QFETCH(QString, query);
        QFETCH(int, limit);
        QFETCH(QByteArray, rawQuery);
        server->route("GET", "/v1/contacts", ScriptedResponse::json(R"({"items":[]})"));
        http->setAccessToken(QStringLiteral("tok"));
        // A negative limit is a mark for the test and is never sent: the call then leaves the
        // argument out, so the default of the repository itself is checked.
        const QList<Contact> contacts = awaitTask(
            limit < 0 ? repository->search(query) : repository->search(query, limit));
        QVERIFY(contacts.isEmpty());
        QCOMPARE(server->requests().size(), 1);
        const RecordedRequest request = server->requests().first();
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.path, QByteArray("/v1/contacts"));
        QCOMPARE(request.rawQuery, rawQuery);
        QCOMPARE(request.header("authorization"), QByteArray("Bearer tok"));
        QVERIFY(request.body.isEmpty());
    }

    // An id that is a number or a boolean becomes its text, so 42 gives "42" and 7.5 gives "7.5".
    // A missing id gives an empty one, and null in the other fields counts the same as an absent
    // field.
    void decoding()
    {
        server->route("GET", "/v1/contacts", ScriptedResponse::json(R"({"items":[
            {"id": "c1", "nome": "Ana Souza", "emails": ["ana@x.com", "ana@y.com"], "empresa": "Firma"},
            {"id": 42},
            {"id": 7.5, "nome": null, "emails": null, "empresa": null},
            {"id": true, "emails": []},
            {"nome": "Sem id"}
        ]})"));
        const QList<Contact> contacts = awaitTask(repository->search(QString()));
        const QList<Contact> expected{
            {"c1", "Ana Souza", {"ana@x.com", "ana@y.com"}, "Firma"},
            {"42", "", {}, ""},
            {"7.5", "", {}, ""},
            {"true", "", {}, ""},
            {"", "Sem id", {}, ""},
        };
        QCOMPARE(contacts, expected);
    }

    // No list at all means no contacts, not an error, even for a 200 answer without a body.
    void missingItems_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("absent") << QByteArray("{}");
        QTest::newRow("null") << QByteArray(R"({"items":null})");
        QTest::newRow("empty body") << QByteArray();
    }
    void missingItems()
    {
        QFETCH(QByteArray, body);
        server->route("GET", "/v1/contacts", body.isEmpty() ? ScriptedResponse::empty(200)
                                                            : ScriptedResponse::json(body));
        QVERIFY(awaitTask(repository->search("a")).isEmpty());
    }

    // Unlike the id, the other fields are not converted: a number as the name is an error. One bad
    // item spoils the whole answer.
    void malformed_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("items not a list") << QByteArray(R"({"items":{"id":"c1"}})");
        QTest::newRow("item not an object") << QByteArray(R"({"items":["ana@x.com"]})");
        QTest::newRow("nome not text") << QByteArray(R"({"items":[{"id":"c1","nome":3}]})");
        QTest::newRow("emails not a list") << QByteArray(R"({"items":[{"id":"c1","emails":"a@x.com"}]})");
        QTest::newRow("email not text") << QByteArray(R"({"items":[{"id":"c1","emails":[1]}]})");
        QTest::newRow("not an object") << QByteArray(R"([1,2])");
    }
    void malformed()
    {
        QFETCH(QByteArray, body);
        server->route("GET", "/v1/contacts", ScriptedResponse::json(body));
        bool protocolError = false;
        // ProtocolError and Failure are kept apart because the cubit treats them differently,
        // showing the message of a Failure but a general text for a malformed answer.
        try {
            awaitTask(repository->search("a"));
        } catch (const ProtocolError &) {
            protocolError = true;
        } catch (const Failure &) {
            QFAIL("a malformed answer became a Failure");
        }
        // Catches the case where the search returns normally and neither handler runs.
        QVERIFY(protocolError);
    }

    void failure()
    {
        // The text of the error field, not the status code, must become the failure's message.
        server->route("GET", "/v1/contacts", ScriptedResponse::json(R"({"error":"Falhou."})", 500));
        try {
            // The result is of no interest; if the call returns instead of throwing, the next line
            // fails the test.
            awaitTask(repository->search("a"));
            QFAIL("no failure");
        } catch (const Failure &failure) {
            QCOMPARE(failure.message(), QStringLiteral("Falhou."));
        }
    }
};

QTEST_GUILESS_MAIN(ContactsRepositoryTest)
#include "test_contacts_repository.moc"
