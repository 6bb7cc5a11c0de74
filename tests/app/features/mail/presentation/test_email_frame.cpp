// ostrel-test: xvfb
// ostrel-test: no-asan
// ostrel-test: webengine
// The web view of HTML mail under a real X server: what a message can make it fetch (the
// HTTPLeaks page against a local counting server), scripts, a large message, and that links,
// forms and same-frame targets reach the link handler while the view stays on the message.
#include "app/features/mail/presentation/leak_page.h"
#include "features/mail/presentation/views/email_frame.h"
#include "features/mail/presentation/views/email_frame_profile_webengine.h"
#include "features/mail/presentation/views/email_rich_text.h"
#include "support/scripted_server.h"

#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineView>

using namespace ostrel;
using namespace ostrel::test;

namespace {

const QByteArray kPixel = QByteArray::fromBase64(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");

QWebEngineView *webOf(const EmailFrame &frame)
{
    return qobject_cast<QWebEngineView *>(frame.webView());
}

// Runs a script in the isolated world that the page's own (disabled) scripts never see.
QVariant evaluate(const EmailFrame &frame, const QString &script)
{
    QVariant result;
    bool done = false;
    webOf(frame)->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld, [&](const QVariant &value) {
        result = value;
        done = true;
    });
    QDeadlineTimer deadline(10000);
    while (!done && !deadline.hasExpired())
        QTest::qWait(10);
    return result;
}

// Clicks the middle of the element with `id` in the frame's web view.
bool click(const EmailFrame &frame, const QString &id)
{
    const QVariantList box =
        evaluate(frame, QStringLiteral("(function(){var r=document.getElementById('%1').getBoundingClientRect();"
                                       "return [r.left + r.width / 2, r.top + r.height / 2];})()")
                            .arg(id))
            .toList();
    QWidget *surface = webOf(frame)->focusProxy();
    if (box.size() != 2 || !surface)
        return false;
    const QPoint at(qRound(box[0].toDouble()), qRound(box[1].toDouble()));
    QTest::mouseMove(surface, at);
    QTest::mouseClick(surface, Qt::LeftButton, {}, at);
    return true;
}

// Whether a process still runs (an ended child of the zygote may linger as a zombie).
bool running(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    return text.mid(text.lastIndexOf(')') + 2, 1) != "Z";
}

// A request the page made for an image, as Chromium marks it.
bool isImageRequest(const RecordedRequest &request)
{
    return request.header("sec-fetch-dest") == "image" || request.header("accept").startsWith("image/");
}

struct Links
{
    QStringList targets;
    EmailFrame::LinkHandler handler()
    {
        return [this](const QString &target) {
            targets << target;
            return true;
        };
    }
};

} // namespace

class EmailFrameTest : public QObject
{
    Q_OBJECT

private:
    ScriptedServer server;
    QString origin;

    void showAndLoad(EmailFrame &frame)
    {
        QSignalSpy loaded(&frame, &EmailFrame::loaded);
        frame.resize(900, 700);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        QVERIFY(loaded.wait(30000));
        QCOMPARE(loaded.last().value(0).toBool(), true);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(server.start());
        server.setHandler([](const Exchange &exchange) {
            ScriptedResponse answer;
            answer.headers = {{"Content-Type", "image/png"}};
            answer.body = kPixel;
            exchange.respond(answer);
        });
        origin = server.baseUrl().toString(QUrl::StripTrailingSlash);
        QVERIFY(EmailFrame::supported());
    }

    // Nobody pays for the web engine before the first HTML message in a web view.
    void engineIsBuiltOnFirstUseAndShared()
    {
        QVERIFY(!EmailFrameProfile::exists());
        qputenv(EmailFrame::fallbackVariable, "1");
        QVERIFY(!EmailFrame::supported());
        {
            EmailFrame fallback(QStringLiteral("<p>Olá</p>"), false, {});
            QVERIFY(fallback.richText());
            QVERIFY(!fallback.webView());
        }
        QVERIFY(!EmailFrameProfile::exists());
        qunsetenv(EmailFrame::fallbackVariable);

        EmailFrame first(QStringLiteral("<p>um</p>"), false, {});
        EmailFrame second(QStringLiteral("<p>dois</p>"), false, {});
        QVERIFY(EmailFrameProfile::exists());
        QVERIFY(webOf(first) && webOf(second));
        QCOMPARE(webOf(first)->page()->profile(), EmailFrameProfile::instance().profile());
        QCOMPARE(webOf(second)->page()->profile(), webOf(first)->page()->profile());
        QVERIFY(webOf(first)->page()->profile()->isOffTheRecord());
    }

    void leakPageWithImagesBlockedMakesNoRequest()
    {
        server.clearRequests();
        const QString html = leakPage(origin);
        QVERIFY(!html.isEmpty());
        Links links;
        EmailFrame frame(html, false, links.handler());
        showAndLoad(frame);
        if (QTest::currentTestFailed())
            return;
        QTest::qWait(3000);
        evaluate(frame, QStringLiteral("window.scrollTo(0, document.body.scrollHeight); 1"));
        QTest::qWait(1500);
        evaluate(frame, QStringLiteral("window.scrollTo(0, 0); 1"));
        QTest::qWait(500);
        QStringList seen;
        for (const RecordedRequest &request : server.requests())
            seen << QString::fromUtf8(request.target);
        QVERIFY2(seen.isEmpty(), qPrintable(seen.join(QLatin1Char(' '))));
        QCOMPARE(server.openConnections(), 0);
        // A meta refresh is no click: it opens nothing either.
        QVERIFY2(links.targets.isEmpty(), qPrintable(links.targets.join(QLatin1Char(' '))));
    }

    void leakPageWithImagesAllowedFetchesImagesOnly()
    {
        server.clearRequests();
        Links links;
        EmailFrame frame(leakPage(origin), true, links.handler());
        showAndLoad(frame);
        if (QTest::currentTestFailed())
            return;
        QTest::qWait(3000);
        evaluate(frame, QStringLiteral("window.scrollTo(0, document.body.scrollHeight); 1"));
        QTest::qWait(1500);
        QVERIFY(!server.requests().isEmpty());
        for (const RecordedRequest &request : server.requests())
            QVERIFY2(isImageRequest(request), request.target.constData());
        QVERIFY(links.targets.isEmpty());
    }

    // A <base> cannot send the message's relative addresses to another server, even with
    // images allowed; the absolute image beside it shows that images do load.
    void baseCannotRedirectRelativeImages()
    {
        server.clearRequests();
        const QString html = QStringLiteral("<base href=\"%1/elsewhere/\"><img src=\"via-base.png\">"
                                            "<img src=\"%1/direct.png\">").arg(origin);
        EmailFrame frame(html, true, {});
        showAndLoad(frame);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(!server.requests().isEmpty(), 10000);
        QTest::qWait(1000);
        QStringList seen;
        for (const RecordedRequest &request : server.requests())
            seen << QString::fromUtf8(request.target);
        QCOMPARE(seen, QStringList{QStringLiteral("/direct.png")});
    }

    // The profile's gate on its own: images go out only for a document it serves with images
    // allowed; one it never served, or no longer serves, gets nothing.
    void profileGateDecidesByTheDocument_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("document"); // allowed, blocked, removed, unknown, none
        QTest::addColumn<bool>("image");
        QTest::addColumn<bool>("allowed");
        const QString image = QStringLiteral("https://exemplo.com.br/a.png");
        QTest::newRow("image of a document with images allowed") << image << "allowed" << true << true;
        QTest::newRow("http image of a document with images allowed")
            << QStringLiteral("http://exemplo.com.br/a.png") << "allowed" << true << true;
        QTest::newRow("image of a document with images blocked") << image << "blocked" << true << false;
        QTest::newRow("image of a document no longer served") << image << "removed" << true << false;
        QTest::newRow("image of a document never served") << image << "unknown" << true << false;
        QTest::newRow("image of no document") << image << "none" << true << false;
        QTest::newRow("style sheet of a document with images allowed")
            << QStringLiteral("https://exemplo.com.br/a.css") << "allowed" << false << false;
        QTest::newRow("ftp image of a document with images allowed")
            << QStringLiteral("ftp://exemplo.com.br/a.png") << "allowed" << true << false;
        QTest::newRow("inline data of a document never served")
            << QStringLiteral("data:image/png;base64,AAAA") << "unknown" << true << true;
    }

    void profileGateDecidesByTheDocument()
    {
        QFETCH(QString, request);
        QFETCH(QString, document);
        QFETCH(bool, image);
        QFETCH(bool, allowed);
        EmailFrameProfile &profile = EmailFrameProfile::instance();
        const QUrl withImages = profile.add("<p>a</p>", true);
        const QUrl withoutImages = profile.add("<p>b</p>", false);
        const QUrl gone = profile.add("<p>c</p>", true);
        profile.remove(gone);
        const auto cleanup = qScopeGuard([&] {
            profile.remove(withImages);
            profile.remove(withoutImages);
        });
        const QHash<QString, QUrl> documents{
            {QStringLiteral("allowed"), withImages},
            {QStringLiteral("blocked"), withoutImages},
            {QStringLiteral("removed"), gone},
            {QStringLiteral("unknown"), QUrl(QStringLiteral("%1:999999").arg(QLatin1String(EmailFrameProfile::scheme)))},
            {QStringLiteral("none"), QUrl()}};
        QCOMPARE(profile.allows(QUrl(request), documents.value(document), image), allowed);
    }

    void scriptsDoNotRun()
    {
        EmailFrame frame(QStringLiteral("<p id=\"p\">antes</p>"
                                        "<script>document.getElementById('p').textContent = 'depois';</script>"
                                        "<img src=\"x\" onerror=\"document.getElementById('p').textContent = 'onerror'\">"),
                         false, {});
        showAndLoad(frame);
        if (QTest::currentTestFailed())
            return;
        QTest::qWait(300);
        QCOMPARE(evaluate(frame, QStringLiteral("document.getElementById('p').textContent")).toString(),
                 QStringLiteral("antes"));
    }

    void largeMessageRendersInFull()
    {
        QString html;
        const QString paragraph = QStringLiteral("<p>Linha de uma mensagem muito longa, com acentuação: ção, é, ã. %1</p>\n");
        for (int i = 0; html.size() < 3 * 1024 * 1024; ++i)
            html += paragraph.arg(i);
        html += QStringLiteral("<p id=\"fim\">fim da mensagem</p>");
        EmailFrame frame(html, false, {});
        showAndLoad(frame);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(evaluate(frame, QStringLiteral("document.getElementById('fim').textContent")).toString(),
                 QStringLiteral("fim da mensagem"));
        QVERIFY(evaluate(frame, QStringLiteral("document.body.innerHTML.length")).toLongLong() >= html.size());
    }

    void navigationsGoToTheHandler_data()
    {
        QTest::addColumn<QString>("element");
        QTest::addColumn<QString>("target");
        QTest::newRow("link") << QStringLiteral("link") << QStringLiteral("https://exemplo.com.br/link");
        QTest::newRow("same frame") << QStringLiteral("self") << QStringLiteral("https://exemplo.com.br/self");
        // A click on a form's button is a click like any other: the browser gets the address.
        QTest::newRow("form") << QStringLiteral("send") << QStringLiteral("https://exemplo.com.br/form?q=1");
        // Aimed at the message's own frame, the policy's form-action stops it before it is a
        // navigation at all.
        QTest::newRow("form in the same frame") << QStringLiteral("send-here") << QString();
        QTest::newRow("anchor") << QStringLiteral("anchor") << QStringLiteral("#fim");
    }

    void navigationsGoToTheHandler()
    {
        QFETCH(QString, element);
        QFETCH(QString, target);
        const QString html = QStringLiteral(
            "<p><a id=\"link\" href=\"https://exemplo.com.br/link\">link</a></p>"
            "<p><a id=\"self\" target=\"_self\" href=\"https://exemplo.com.br/self\">mesma janela</a></p>"
            "<form action=\"https://exemplo.com.br/form\" method=\"get\"><input type=\"hidden\" name=\"q\" value=\"1\">"
            "<button id=\"send\" type=\"submit\">Enviar</button></form>"
            "<form action=\"https://exemplo.com.br/here\" method=\"get\" target=\"_self\">"
            "<input type=\"hidden\" name=\"q\" value=\"2\"><button id=\"send-here\" type=\"submit\">Aqui</button></form>"
            "<p><a id=\"anchor\" href=\"#fim\">ir ao fim</a></p>"
            "<div style=\"height:3000px\"></div><p id=\"fim\">fim</p>");
        Links links;
        EmailFrame frame(html, false, links.handler());
        showAndLoad(frame);
        if (QTest::currentTestFailed())
            return;
        QWebEngineView *web = webOf(frame);
        const QUrl document = web->url();
        QVERIFY(click(frame, element));
        if (target.isEmpty()) {
            QTest::qWait(1500);
            QVERIFY2(links.targets.isEmpty(), qPrintable(links.targets.join(QLatin1Char(' '))));
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(links.targets.size(), 1, 10000);
            if (target.startsWith(QLatin1Char('#')))
                QVERIFY2(links.targets.first().endsWith(target), qPrintable(links.targets.first()));
            else
                QCOMPARE(links.targets.first(), target);
        }
        QTest::qWait(500);
        // Still the message, unscrolled.
        QCOMPARE(web->url(), document);
        QCOMPARE(evaluate(frame, QStringLiteral("document.getElementById('fim').textContent")).toString(),
                 QStringLiteral("fim"));
        QCOMPARE(evaluate(frame, QStringLiteral("window.scrollY")).toInt(), 0);
    }

    // The next message takes the web view the last one gave back, with its own document and
    // nothing of the one before.
    void nextFrameReusesTheViewWithItsOwnDocument()
    {
        auto first = std::make_unique<EmailFrame>(QStringLiteral("<p id=\"p\">um</p>"), true, EmailFrame::LinkHandler());
        showAndLoad(*first);
        if (QTest::currentTestFailed())
            return;
        QWebEngineView *view = webOf(*first);
        first.reset();
        QVERIFY(view->parent() == nullptr);

        EmailFrame second(QStringLiteral("<p id=\"p\">dois</p>"), false, {});
        QCOMPARE(webOf(second), view);
        QCOMPARE(view->parentWidget(), &second);
        showAndLoad(second);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(second.loads(), 1);
        QCOMPARE(evaluate(second, QStringLiteral("document.getElementById('p').textContent")).toString(),
                 QStringLiteral("dois"));
    }

    // Hiding the window lets the engine go: every view and the profile are deleted and the
    // renderer process ends. A frame shown afterwards builds a view again, with its document;
    // one still visible at the release gets its view back at once.
    void releaseEndsTheRendererAndFramesComeBack()
    {
        EmailFrame shown(QStringLiteral("<p id=\"p\">mostrada</p>"), false, {});
        showAndLoad(shown);
        if (QTest::currentTestFailed())
            return;
        EmailFrame hidden(QStringLiteral("<p id=\"p\">escondida</p>"), false, {});
        QVERIFY(hidden.webView());
        const qint64 renderer = webOf(shown)->page()->renderProcessPid();
        QVERIFY(renderer > 0);
        QVERIFY(running(renderer));

        shown.hide();
        EmailFrame::releaseEngine();
        QVERIFY(!EmailFrameProfile::exists());
        QVERIFY(!shown.webView());
        QVERIFY(!hidden.webView());
        QTRY_VERIFY_WITH_TIMEOUT(!running(renderer), 15000);
        EmailFrame::releaseEngine(); // nothing left to release
        QVERIFY(!EmailFrameProfile::exists());
        QTest::qWait(200);
        QVERIFY(!hidden.webView()); // nothing is built while no frame is shown

        showAndLoad(hidden);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(EmailFrameProfile::exists());
        QCOMPARE(webOf(hidden)->page()->profile(), EmailFrameProfile::instance().profile());
        QVERIFY(webOf(hidden)->page()->profile()->isOffTheRecord());
        QCOMPARE(evaluate(hidden, QStringLiteral("document.getElementById('p').textContent")).toString(),
                 QStringLiteral("escondida"));

        QSignalSpy loaded(&hidden, &EmailFrame::loaded);
        EmailFrame::releaseEngine();
        QVERIFY(!hidden.webView());
        QVERIFY(loaded.wait(30000));
        QVERIFY(hidden.webView());
        QCOMPARE(evaluate(hidden, QStringLiteral("document.getElementById('p').textContent")).toString(),
                 QStringLiteral("escondida"));

        showAndLoad(shown);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(evaluate(shown, QStringLiteral("document.getElementById('p').textContent")).toString(),
                 QStringLiteral("mostrada"));
    }

    // A while without a message shown lets the engine go by itself; a message shown before the
    // time is up keeps it.
    void engineGoesAfterAWhileWithoutMessages()
    {
        EmailFrameProfile::setIdleReleaseMs(300);
        const auto restore = qScopeGuard([] { EmailFrameProfile::setIdleReleaseMs(3 * 60 * 1000); });
        {
            EmailFrame frame(QStringLiteral("<p>um</p>"), false, {});
            showAndLoad(frame);
            if (QTest::currentTestFailed())
                return;
        }
        QVERIFY(EmailFrameProfile::exists());
        {
            EmailFrame next(QStringLiteral("<p>dois</p>"), false, {});
            QTest::qWait(600);
            QVERIFY(EmailFrameProfile::exists());
            QVERIFY(next.webView());
        }
        QTRY_VERIFY_WITH_TIMEOUT(!EmailFrameProfile::exists(), 5000);
    }

    void newPermissionReloadsTheSameView()
    {
        server.clearRequests();
        const QString html = QStringLiteral("<p>Oferta</p><img src=\"%1/campanha/1.png\">").arg(origin);
        EmailFrame frame(html, false, {});
        showAndLoad(frame);
        if (QTest::currentTestFailed())
            return;
        QWidget *web = frame.webView();
        frame.setContent(html, false); // nothing changed: no reload
        QCOMPARE(frame.loads(), 1);
        QTest::qWait(500);
        QVERIFY(server.requests().isEmpty());

        QSignalSpy loaded(&frame, &EmailFrame::loaded);
        frame.setContent(html, true);
        QVERIFY(loaded.wait(20000));
        QCOMPARE(frame.webView(), web);
        QCOMPARE(frame.loads(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(server.requestsTo("/campanha/1.png").size(), 1, 10000);
    }

    // After its share of messages the renderer is replaced, for a new frame as for a frame that
    // stays and shows another message: a view on a fresh engine profile, made ready while the
    // message before was read, shows the next message under the same rules (the message's
    // text, images blocked unless allowed, clicks to the link handler), and the old renderer
    // process ends.
    void rendererIsReplacedUnderTheSameRules()
    {
        const int renewAfter = EmailFrameProfile::renewAfter();
        EmailFrameProfile::setRenewAfter(2);
        const auto restore = qScopeGuard([renewAfter] { EmailFrameProfile::setRenewAfter(renewAfter); });
        EmailFrame::releaseEngine(); // counting starts with the engine
        const auto message = [this](int n) {
            return QStringLiteral("<p id=\"p\">mensagem %1</p><p><a id=\"link\" href=\"https://exemplo.com.br/%1\">link</a></p>"
                                  "<img src=\"%2/troca/%1.png\">")
                .arg(n)
                .arg(origin);
        };
        int n = 0;

        // New frames, one per message, as the mail window opens them; the user reads each.
        QWebEngineProfile *before = nullptr;
        qint64 oldRenderer = 0;
        for (bool replaced = false; !replaced && n < 20;) {
            EmailFrame frame(message(++n), false, {});
            showAndLoad(frame);
            if (QTest::currentTestFailed())
                return;
            QWebEnginePage *page = webOf(frame)->page();
            before = before ? before : page->profile();
            replaced = page->profile() != before;
            if (!replaced)
                oldRenderer = page->renderProcessPid();
            QCOMPARE(evaluate(frame, QStringLiteral("document.getElementById('p').textContent")).toString(),
                     QStringLiteral("mensagem %1").arg(n));
            QTest::qWait(200);
        }
        QVERIFY2(n < 20, "no fresh renderer took over");
        QVERIFY(oldRenderer > 0);
        QTRY_VERIFY_WITH_TIMEOUT(!running(oldRenderer), 15000);

        // One frame that stays: its view is replaced under it.
        server.clearRequests();
        Links links;
        EmailFrame frame(message(++n), false, links.handler());
        showAndLoad(frame);
        if (QTest::currentTestFailed())
            return;
        const QPointer<QWidget> first = frame.webView();
        before = webOf(frame)->page()->profile();
        oldRenderer = webOf(frame)->page()->renderProcessPid();
        const int start = n;
        while (frame.webView() == first && n < start + 20) {
            QTest::qWait(200);
            QSignalSpy loaded(&frame, &EmailFrame::loaded);
            frame.setContent(message(++n), false);
            QVERIFY(loaded.wait(30000));
            QCOMPARE(loaded.last().value(0).toBool(), true);
        }
        QVERIFY2(frame.webView() != first, "no fresh renderer took over");
        QCOMPARE(frame.webView()->parentWidget(), &frame);
        QVERIFY(frame.webView()->isVisible());
        QWebEnginePage *page = webOf(frame)->page();
        QVERIFY(page->profile() != before);
        QVERIFY(page->profile()->isOffTheRecord());
        QCOMPARE(page->profile(), EmailFrameProfile::instance().profile());
        QVERIFY(page->renderProcessPid() != oldRenderer);
        QTRY_VERIFY_WITH_TIMEOUT(!running(oldRenderer), 15000);
        QCOMPARE(evaluate(frame, QStringLiteral("document.getElementById('p').textContent")).toString(),
                 QStringLiteral("mensagem %1").arg(n));

        // Its image stays blocked; the link goes to the handler and the view stays.
        const QUrl document = webOf(frame)->url();
        QVERIFY(click(frame, QStringLiteral("link")));
        QTRY_COMPARE_WITH_TIMEOUT(links.targets, QStringList{QStringLiteral("https://exemplo.com.br/%1").arg(n)}, 10000);
        QTest::qWait(500);
        QCOMPARE(webOf(frame)->url(), document);
        QVERIFY(server.requests().isEmpty());

        // Allowed, the same message's image loads.
        QSignalSpy loaded(&frame, &EmailFrame::loaded);
        frame.setContent(message(n), true);
        QVERIFY(loaded.wait(30000));
        QTRY_COMPARE_WITH_TIMEOUT(server.requestsTo(QStringLiteral("/troca/%1.png").arg(n).toUtf8()).size(), 1, 10000);
        for (const RecordedRequest &request : server.requests())
            QVERIFY2(isImageRequest(request), request.target.constData());
    }

    // Messages were shown above: the web view still needed no GL driver, and the setting that
    // kept it away is not handed on to programs started from here.
    void noGlDriverLoaded()
    {
        QVERIFY(EmailFrame::engineStarted());
        QFile maps(QStringLiteral("/proc/self/maps"));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        const QByteArray mapped = maps.readAll();
        QVERIFY2(!mapped.contains("_dri.so") && !mapped.contains("libGLX_mesa"), "a GL driver is loaded");
        QVERIFY(!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"));
    }

    void cleanupTestCase() { EmailFrame::releaseEngine(); }
};

QTEST_MAIN(EmailFrameTest)
#include "test_email_frame.moc"
