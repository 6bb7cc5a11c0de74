// ostrel-test: xvfb
// ostrel-test: no-asan
// ostrel-test: webengine
// The main window and the web engine of HTML mail under a real X server: closing the window
// to the tray lets the engine go, showing it again shows the message again, and once HTML mail
// was shown the closed window asks for the program to start again hidden.
#include "features/mail/presentation/views/email_frame.h"
#include "features/mail/presentation/views/email_frame_profile_webengine.h"
#include "hidden_restart.h"
#include "main_window.h"

#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

using namespace ostrel;

class TestHostWindowEngine : public QObject
{
    Q_OBJECT
private slots:
    void closingToTheTrayReleasesTheEngine()
    {
        QVERIFY(EmailFrame::supported());
        MainWindow window([] { return true; });
        auto *frame = new EmailFrame(QStringLiteral("<p id=\"p\">lida</p>"), false, {});
        window.setCentralWidget(frame);
        QSignalSpy loaded(frame, &EmailFrame::loaded);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(loaded.wait(30000));
        QVERIFY(EmailFrameProfile::exists());

        // Minimised by the desktop is not closed: the engine stays.
        window.showMinimized();
        QTest::qWait(300);
        QVERIFY(EmailFrameProfile::exists());
        window.showNormal();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QVERIFY(!window.close());
        QVERIFY(!window.isVisible());
        QVERIFY(!EmailFrameProfile::exists());
        QVERIFY(!frame->webView());

        loaded.clear();
        window.show();
        QVERIFY(loaded.wait(30000));
        QCOMPARE(loaded.last().value(0).toBool(), true);
        auto *web = qobject_cast<QWebEngineView *>(frame->webView());
        QVERIFY(web);
        QVariant text;
        web->page()->runJavaScript(QStringLiteral("document.getElementById('p').textContent"),
                                   QWebEngineScript::ApplicationWorld, [&text](const QVariant &value) { text = value; });
        QTRY_COMPARE_WITH_TIMEOUT(text.toString(), QStringLiteral("lida"), 10000);
        window.takeCentralWidget();
        delete frame;
        EmailFrame::releaseEngine();
    }

    void closedAfterHtmlMailStartsAgainHidden()
    {
        MainWindow window([] { return true; });
        int restarts = 0;
        HiddenRestart restart(&window,
                              {EmailFrame::engineStarted, [] { return false; },
                               []() -> QCoro::Task<bool> { co_return true; }},
                              [&restarts] { ++restarts; });
        restart.setDelayMs(300);
        auto *frame = new EmailFrame(QStringLiteral("<p>lida</p>"), false, {});
        window.setCentralWidget(frame);
        QSignalSpy loaded(frame, &EmailFrame::loaded);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(loaded.wait(30000));
        QVERIFY(EmailFrame::engineStarted());

        // Minimised by the desktop: nothing happens.
        window.showMinimized();
        QTest::qWait(800);
        QCOMPARE(restarts, 0);
        window.showNormal();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // Closed to the tray: the engine is released at once, yet Chromium stays in the process,
        // so the program asks to start again.
        QVERIFY(!window.close());
        QVERIFY(!EmailFrameProfile::exists());
        QVERIFY(EmailFrame::engineStarted());
        QTRY_COMPARE(restarts, 1);
        window.takeCentralWidget();
        delete frame;
    }
};

QTEST_MAIN(TestHostWindowEngine)
#include "test_host_window_engine.moc"
