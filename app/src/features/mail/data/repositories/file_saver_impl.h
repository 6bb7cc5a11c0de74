#pragma once

#include "features/mail/domain/repositories/file_saver.h"

#include <optional>

namespace ostrel {

// Saves into the user's Downloads folder (the documents folder when there is none).
class FileSaverImpl : public FileSaver
{
public:
    // `folder` replaces the Downloads folder (tests).
    explicit FileSaverImpl(std::optional<QString> folder = std::nullopt);

    QCoro::Task<QString> save(QString filename, QByteArray bytes) override;

    // The same, without waiting: what `save` does.
    [[nodiscard]] QString saveNow(const QString &filename, const QByteArray &bytes) const;

    [[nodiscard]] QString targetFolder() const;

    // Slashes, backslashes and colons become "_", so a name never reaches another folder.
    [[nodiscard]] static QString cleanName(const QString &filename);
    // The n-th alternative of a cleaned name: "relatorio (2).pdf", ".config (1)".
    [[nodiscard]] static QString candidateName(const QString &cleaned, int n);

private:
    std::optional<QString> m_folder;
};

} // namespace ostrel
