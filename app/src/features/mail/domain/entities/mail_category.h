#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace ostrel {

// An inbox tab: one of the four built-in ones or one of the user's own.
struct MailCategory
{
    QString id;
    QString name;
    QString icon = QStringLiteral("label"); // an icon key
    std::optional<QString> color;
    bool hidden = false;

    // The id of a tab made on this machine and not yet known to the service starts with this.
    static inline const QString newIdPrefix = QStringLiteral("new:");

    // "Principal", "Promoções", "Social", "Atualizações", in this order.
    [[nodiscard]] static const QList<MailCategory> &builtins();
    [[nodiscard]] bool builtin() const;

    bool operator==(const MailCategory &) const = default;
};

} // namespace ostrel
