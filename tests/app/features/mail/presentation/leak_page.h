#pragma once

#include <QDir>
#include <QFile>
#include <QString>

namespace ostrel::test {

// The HTTPLeaks page (tests/engine/data/httpleaks) with every request it makes pointed at
// `origin` ("http://127.0.0.1:PORT"), or an empty text when the file is missing.
inline QString leakPage(const QString &origin)
{
    // The test data folder itself may not exist: resolve ".." in the text, not on disk.
    QFile file(QDir::cleanPath(QStringLiteral(OSTREL_TEST_DATA_DIR "/../engine/data/httpleaks/leak.html")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString html = QString::fromUtf8(file.readAll());
    const QString host = QString(origin).remove(QStringLiteral("http://"));
    // The SVG inside a data: URL spells its link percent-encoded.
    html.replace(QStringLiteral("%68ttps:%2f/leaking.via"), QStringLiteral("%68ttp:%2f/") + host);
    html.replace(QStringLiteral("https://leaking.via"), origin);
    html.replace(QStringLiteral("http://leaking.via"), origin);
    html.replace(QStringLiteral("leaking.via"), host);
    return html;
}

} // namespace ostrel::test
