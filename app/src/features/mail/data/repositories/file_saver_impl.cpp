/*
 * Writes an attachment's bytes to a new file and returns its absolute path. saveNow() picks the
 * folder, cleans the name once and then tries numbered candidates until one can be created; save()
 * offers the same work as a task. Problems leave as a Failure whose text starts with a common
 * prefix.
 */
#include "features/mail/data/repositories/file_saver_impl.h"

#include "core/failure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace ostrel {

namespace {

const QString kSaveFailed = QStringLiteral("Não foi possível salvar o anexo: ");

} // namespace

FileSaverImpl::FileSaverImpl(std::optional<QString> folder)
    : m_folder(std::move(folder))
{
}

QString FileSaverImpl::targetFolder() const
{
    // A folder given to the constructor wins even when it is empty; saveNow() then refuses to
    // save.
    if (m_folder)
        return *m_folder;
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (!downloads.isEmpty())
        return downloads;
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString FileSaverImpl::cleanName(const QString &filename)
{
    QString cleaned = filename;
    for (QChar &c : cleaned) {
        if (c == u'/' || c == u'\\' || c == u':')
            c = u'_';
    }
    return cleaned;
}

QString FileSaverImpl::candidateName(const QString &cleaned, int n)
{
    if (n == 0)
        return cleaned;
    // Only the last dot counts, so "a.tar.gz" becomes "a.tar (1).gz". A dot at position 0 starts a
    // hidden name, not an extension.
    const qsizetype dot = cleaned.lastIndexOf(u'.');
    const QString base = dot > 0 ? cleaned.left(dot) : cleaned;
    const QString extension = dot > 0 ? cleaned.mid(dot) : QString();
    // One arg() call: chained calls would read a "%1" inside the name as a placeholder.
    return QStringLiteral("%1 (%2)%3").arg(base, QString::number(n), extension);
}

QString FileSaverImpl::saveNow(const QString &filename, const QByteArray &bytes) const
{
    const QString folder = targetFolder();
    if (folder.isEmpty())
        throw Failure(kSaveFailed + QStringLiteral("no folder to save into"));
    if (!QDir().mkpath(folder))
        throw Failure(kSaveFailed + QStringLiteral("cannot create %1").arg(folder));
    const QString cleaned = cleanName(filename);
    for (int n = 0;; ++n) {
        const QString path = folder + u'/' + candidateName(cleaned, n);
        QFile file(path);
        // Created only when it does not exist yet, so two saves of one name, even from two
        // programs, never end in one overwritten file.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            const QFileInfo info(path);
            // A taken name leads to the next number; any other failure would repeat for each
            // candidate, so it must throw or the loop would not end. exists() is false for a link
            // whose target is gone, hence the second test.
            if (info.exists() || info.isSymLink())
                continue;
            throw Failure(kSaveFailed + file.errorString());
        }
        if (file.write(bytes) != bytes.size() || !file.flush())
            throw Failure(kSaveFailed + file.errorString());
        file.close();
        // close() returns nothing, so an error while closing shows only here.
        if (file.error() != QFileDevice::NoError)
            throw Failure(kSaveFailed + file.errorString());
        return QFileInfo(path).absoluteFilePath();
    }
}

QCoro::Task<QString> FileSaverImpl::save(QString filename, QByteArray bytes)
{
    // Nothing is awaited, so the file is written on the calling thread before the caller gets its
    // task.
    co_return saveNow(filename, bytes);
}

} // namespace ostrel
