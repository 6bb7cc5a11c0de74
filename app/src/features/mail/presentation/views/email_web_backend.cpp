#include "features/mail/presentation/views/email_web_backend.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QLoggingCategory>
#include <QOpenGLContext>

#include <dlfcn.h>

namespace ostrel {

namespace {

Q_LOGGING_CATEGORY(lcWebBackend, "ostrel.webview")

EmailWebBackend *g_backend = nullptr;
bool g_tried = false;

// Beside this library, in the build tree and once installed alike.
QString findLibrary()
{
#ifdef OSTREL_WEBENGINE_LIBRARY
    Dl_info info{};
    if (::dladdr(reinterpret_cast<const void *>(&findLibrary), &info) == 0 || !info.dli_fname)
        return {};
    return QFileInfo(QFile::decodeName(info.dli_fname)).absoluteDir().filePath(QStringLiteral(OSTREL_WEBENGINE_LIBRARY));
#else
    return {};
#endif
}

// Asked for each message shown: looked up once.
const QString &libraryPath()
{
    static const QString path = findLibrary();
    return path;
}

// Loaded after the application started, the web engine says that it should have been set up
// before; that is the point here (the web view draws in software and needs no shared GL
// context), so the warning is left out.
QtMessageHandler g_previousHandler = nullptr;

void quietLoadHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg && message.startsWith(QLatin1String("Qt WebEngine seems to be initialized from a plugin")))
        return;
    g_previousHandler(type, context, message);
}

} // namespace

bool EmailWebBackend::installed()
{
    static const bool there = !libraryPath().isEmpty() && QFileInfo::exists(libraryPath());
    return there;
}

EmailWebBackend *EmailWebBackend::loaded()
{
    return g_backend;
}

EmailWebBackend *EmailWebBackend::get()
{
    if (g_backend || g_tried)
        return g_backend;
    g_tried = true;
    const QString &path = libraryPath();
    if (path.isEmpty())
        return nullptr;
    // Without it the web engine crashes as it starts.
    if (!QOpenGLContext::globalShareContext()) {
        qCWarning(lcWebBackend, "HTML mail is shown as rich text: the application was made without "
                                "EmailFrame::prepareApplication()");
        return nullptr;
    }
    QLibrary library(path);
    // Chromium cannot be unloaded.
    library.setLoadHints(QLibrary::PreventUnloadHint);
    g_previousHandler = qInstallMessageHandler(quietLoadHandler);
    const bool ok = library.load();
    qInstallMessageHandler(g_previousHandler);
    if (!ok) {
        qCWarning(lcWebBackend, "HTML mail is shown as rich text: %s", qPrintable(library.errorString()));
        return nullptr;
    }
    auto factory = reinterpret_cast<EmailWebBackendFactory>(library.resolve(emailWebBackendSymbol));
    if (!factory) {
        qCWarning(lcWebBackend, "HTML mail is shown as rich text: %s", qPrintable(library.errorString()));
        return nullptr;
    }
    g_backend = factory();
    return g_backend;
}

} // namespace ostrel
