/*
 * Turns the icon key and colour string held by a mail category into what the views draw. Neither
 * lookup fails: an unmatched key falls back to an icon, while a malformed colour gives none and
 * leaves the choice to the caller.
 */
#include "features/mail/presentation/views/tab_style.h"

#include "features/mail/domain/entities/mail_category.h"

#include <array>
#include <utility>

namespace ostrel {

IconKind tabIcon(const QString &key)
{
    static const std::array<std::pair<QStringView, IconKind>, 18> keys{{
        {u"inbox", IconKind::inbox},
        {u"local_offer", IconKind::localOffer},
        {u"people", IconKind::people},
        {u"info", IconKind::info},
        {u"label", IconKind::label},
        {u"store", IconKind::storefront},
        {u"work", IconKind::work},
        {u"star", IconKind::star},
        {u"favorite", IconKind::favorite},
        {u"receipt", IconKind::receiptLong},
        {u"payments", IconKind::payments},
        {u"school", IconKind::school},
        {u"flight", IconKind::flight},
        {u"home", IconKind::home},
        {u"shopping", IconKind::shoppingBag},
        {u"health", IconKind::healthAndSafety},
        {u"newspaper", IconKind::newspaper},
        {u"family", IconKind::familyRestroom},
    }};
    // Linear search with an exact, case-sensitive match, so "Inbox" misses the first entry and
    // ends at the fallback.
    for (const auto &[name, kind] : keys) {
        if (key == name)
            return kind;
    }
    return IconKind::label;
}

IconKind categoryIcon(const MailCategory &category)
{
    return tabIcon(category.icon);
}

std::optional<QColor> tabColor(const MailCategory &category)
{
    if (!category.color || category.color->size() != 7)
        return std::nullopt;
    const QString digits = category.color->mid(1);
    for (QChar c : digits) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F')))
            return std::nullopt;
    }
    // The loop has let only hex digits through, so toUInt cannot fail here; the OR sets full
    // alpha, e.g. "#1A73E8" becomes 0xFF1A73E8.
    return QColor::fromRgb(QRgb(0xFF000000u | digits.toUInt(nullptr, 16)));
}

} // namespace ostrel
