// The document a message's HTML is wrapped in, and the rich-text fallback that draws it when
// there is no web view: its policy, and that the fallback never fetches anything.
#include "core/theme/theme_host.h"
#include "features/mail/presentation/views/email_document.h"
#include "features/mail/presentation/views/email_frame.h"
#include "features/mail/presentation/views/email_paper.h"
#include "features/mail/presentation/views/email_rich_text.h"
#include "app/features/mail/presentation/leak_page.h"
#include "support/scripted_server.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

using namespace ostrel;
using namespace ostrel::test;

class EmailDocumentTest : public QObject
{
    Q_OBJECT

private slots:
    // The two policies differ in two places: with images allowed, img-src gains https: and http:,
    // while font-src gains https: alone. The whole string is compared, so the order and spacing of
    // the directives count too.
    void documentRows_data()
    {
        QTest::addColumn<bool>("imagesAllowed");
        QTest::addColumn<QString>("policy");
        QTest::newRow("images blocked: inline images and fonts only")
            << false
            << QStringLiteral("default-src 'none'; img-src data:; style-src 'unsafe-inline'; font-src data:; form-action 'none'; base-uri 'none'");
        QTest::newRow("images allowed: remote images and https fonts")
            << true
            << QStringLiteral("default-src 'none'; img-src data: https: http:; style-src 'unsafe-inline'; font-src data: https:; form-action 'none'; base-uri 'none'");
    }

    void documentRows()
    {
        QFETCH(bool, imagesAllowed);
        QFETCH(QString, policy);
        // The bare ampersand and the script element would both change if the wrapper escaped or
        // filtered the message.
        const QString body = QStringLiteral("<p>Olá & até <b>logo</b></p><script>x()</script>");
        // The body has no line break of its own, so it stays within the last line and the fixed
        // line numbers below hold.
        const QStringList lines = emailDocument(body, imagesAllowed).split(QLatin1Char('\n'));
        // Comes before the lookups because a failed QCOMPARE leaves the function, so lines[11] is
        // never read from a shorter list.
        QCOMPARE(lines.size(), 12);
        QCOMPARE(lines[0], QStringLiteral("<!doctype html>"));
        QCOMPARE(lines[1], QStringLiteral("<html><head><meta charset=\"utf-8\">"));
        QCOMPARE(lines[2], QStringLiteral("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"));
        // The policy sits in a double-quoted attribute, which works because its own keywords use
        // single quotes.
        QCOMPARE(lines[3], QStringLiteral("<meta http-equiv=\"Content-Security-Policy\" content=\"") + policy
                               + QStringLiteral("\">"));
        // Links without a target of their own ask for a new window instead of replacing the
        // message.
        QCOMPARE(lines[4], QStringLiteral("<base target=\"_blank\">"));
        QCOMPARE(lines[6], QStringLiteral("  html,body{margin:0;background:#fff;color:#1f1f1f}"));
        QCOMPARE(lines[10], QStringLiteral("  a{color:#1a5fb4}"));
        // The message goes in as it came: nothing escaped, nothing filtered.
        QCOMPARE(lines[11], QStringLiteral("</style></head><body>") + body + QStringLiteral("</body></html>"));
    }

    void paperIsACardOnlyInTheDarkTheme_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light: edge to edge") << false;
        QTest::newRow("dark: a card") << true;
    }

    void paperIsACardOnlyInTheDarkTheme()
    {
        QFETCH(bool, dark);
        QWidget root;
        // The theme is set on the root, and the paper with its label is built below it, so the
        // sheet has to override a theme that comes from above.
        ThemeHost host(&root, ostrelTheme(dark ? Appearance::dark : Appearance::light));
        auto *text = new QLabel(QStringLiteral("Olá"));
        auto *paper = new EmailPaper(text, &root);
        root.resize(400, 200);
        paper->resize(400, 200);
        root.show();
        QCOMPARE(paper->objectName(), QStringLiteral("email-paper"));
        QCOMPARE(paper->isCard(), dark);
        // The card leaves a margin of 16 around the sheet in the dark theme; in the light theme
        // the margin is 0 and the sheet reaches the edges.
        QCOMPARE(paper->layout()->contentsMargins().left(), dark ? 16 : 0);
        // Inside the sheet the message is dark on white whatever the application's theme.
        QCOMPARE(Theme::of(text).appearance, Appearance::light);
        // Expects the same ink in both rows. In the dark row, text colours taken from the
        // application's theme would fail here.
        QCOMPARE(text->palette().color(QPalette::WindowText), EmailPaper::ink);
    }

    // Rich text draws inline images, and nothing from outside: not the leak page's requests,
    // not a local file.
    void fallbackFetchesNothing()
    {
        ScriptedServer server;
        QVERIFY(server.start());
        // The trailing slash goes so that paths can be joined to the origin without a double
        // slash.
        const QString origin = server.baseUrl().toString(QUrl::StripTrailingSlash);
        QString html = leakPage(origin);
        // An empty page would make no request either, and the zero counts below would then prove
        // nothing.
        QVERIFY(!html.isEmpty());
        // Adds two cases to the leak page: a local file, which must not be read, and an inline
        // image, which must be drawn.
        html += QStringLiteral("<img src=\"file:///etc/hostname\">"
                               "<img id=\"inline\" src=\"data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==\">");
        QVERIFY(!EmailFrame::supported()); // offscreen: the fallback draws
        QStringList links;
        // Images are allowed here, the most permissive setting, and the fallback must still fetch
        // nothing.
        EmailFrame frame(html, true, [&](const QString &target) {
            links << target;
            return true;
        });
        QSignalSpy loaded(&frame, &EmailFrame::loaded);
        frame.resize(800, 600);
        frame.show();
        // wait() only sees a signal that arrives after it is called, so the load has to end in the
        // event loop and not inside show().
        QVERIFY(loaded.wait(2000));
        QVERIFY(frame.richText());
        QVERIFY(!frame.webView());
        // Leaves half a second for late requests to reach the server before they are counted.
        QTest::qWait(500);
        QCOMPARE(server.requests().size(), 0);
        // Also catches a connection that was opened without sending a request.
        QCOMPARE(server.openConnections(), 0);
        // Shows that the document did ask for outside resources and was refused. Without this,
        // zero requests could just mean that nothing was ever looked up.
        QVERIFY(frame.richText()->refusedResources() > 0);
        // The inline image was drawn: the document holds it as a resource.
        bool inlineDrawn = false;
        // An image in a QTextDocument is a text fragment with an image format, so finding it means
        // walking each block and its fragments. The walk ends after the block where the inline
        // image was found.
        for (QTextBlock block = frame.richText()->document()->begin(); block.isValid() && !inlineDrawn;
             block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextCharFormat format = it.fragment().charFormat();
                if (format.isImageFormat() && format.toImageFormat().name().startsWith(QLatin1String("data:"))) {
                    // Looks the image up under the same data: address that the fragment names; a
                    // valid result means that the document could supply it.
                    const QVariant resource = frame.richText()->document()->resource(
                        QTextDocument::ImageResource, QUrl(format.toImageFormat().name()));
                    inlineDrawn = resource.isValid();
                }
            }
        }
        QVERIFY(inlineDrawn);
    }

    void fallbackLinksGoToTheHandler()
    {
        QStringList links;
        // The query string is part of the test: the handler must get the address whole, with
        // "?b=1" still on it.
        EmailRichText text(QStringLiteral("<p><a href=\"https://exemplo.com.br/a?b=1\">link</a></p>"),
                           [&](const QString &target) {
                               links << target;
                               return true;
                           });
        text.resize(400, 100);
        text.show();
        // The click position comes from the laid-out text, so the widget must be on screen before
        // it is worked out.
        QVERIFY(QTest::qWaitForWindowExposed(&text));
        QTextCursor word = text.document()->find(QStringLiteral("link"));
        QVERIFY(!word.isNull());
        // find() leaves the whole word selected. This drops the selection and puts the cursor
        // after the "l", so the point to click lies inside the link and not on its edge.
        word.setPosition(word.selectionStart() + 1);
        const QPoint at = text.cursorRect(word).center();
        // The click goes to the viewport because cursorRect() is given in viewport coordinates and
        // the viewport is the widget that receives the mouse.
        QTest::mouseClick(text.viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(links, QStringList{QStringLiteral("https://exemplo.com.br/a?b=1")});
        QVERIFY(text.source().isEmpty()); // it did not navigate
    }
};

QTEST_MAIN(EmailDocumentTest)
#include "test_email_document.moc"
