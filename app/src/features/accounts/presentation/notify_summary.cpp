/*
 * Builds the one-line text of a space's notification settings: first when it notifies, then which
 * tabs count, then whether it is silent. The short day names in it are cut from the same list that
 * dayNames hands out.
 */
#include "features/accounts/presentation/notify_summary.h"

#include "features/accounts/data/models/account_models.h"

#include <QStringList>

namespace ostrel {

namespace {

// Only an exact set gets a group name: {1, 2, 3, 4, 5} gives "Seg a sex", while {1, 3} falls
// through to "seg, qua". The set is ordered, so the list follows the day numbers.
QString daysText(const std::set<int> &days)
{
    const std::set<int> everyDay = { 0, 1, 2, 3, 4, 5, 6 };
    // Days come from the service unchecked: "every day" means the seven real ones.
    if (days == everyDay)
        return QStringLiteral("Todos os dias");
    if (days == std::set<int> { 1, 2, 3, 4, 5 })
        return QStringLiteral("Seg a sex");
    if (days == std::set<int> { 0, 6 })
        return QStringLiteral("Fins de semana");
    QStringList parts;
    for (int day : days) {
        // A day number without a name is shown as the number itself.
        parts << (day >= 0 && day < 7 ? dayNames().at(day).left(3) : QString::number(day));
    }
    return parts.join(QStringLiteral(", "));
}

} // namespace

QString notifySummary(const NotifySettings &settings)
{
    if (settings.mode == NotifyMode::off)
        return QStringLiteral("Desligadas");
    // Days and hours matter only when the mode is neither off nor always.
    QString text = settings.mode == NotifyMode::always
        ? QStringLiteral("Sempre")
        : daysText(settings.days) + QStringLiteral(", ") + AccountModels::hhmm(settings.start)
            + QStringLiteral("–") + AccountModels::hhmm(settings.end);
    text += QStringLiteral(" · ");
    text += settings.primaryOnly ? QStringLiteral("só Principal") : QStringLiteral("todas as abas");
    if (settings.silent)
        text += QStringLiteral(" · sem som");
    return text;
}

const QStringList &dayNames()
{
    // daysText indexes this list by day number, so its order and its seven entries must stay.
    static const QStringList names = {
        QStringLiteral("domingo"),
        QStringLiteral("segunda"),
        QStringLiteral("terça"),
        QStringLiteral("quarta"),
        QStringLiteral("quinta"),
        QStringLiteral("sexta"),
        QStringLiteral("sábado"),
    };
    return names;
}

} // namespace ostrel
