/*
 * Turns a space's stored colour text and icon key into the values the views draw with. Neither
 * conversion reports a failure: unusable input gives a fixed fallback, so callers can draw the
 * result without a check.
 */
#include "features/accounts/presentation/views/space_style.h"

#include "features/accounts/domain/entities/space.h"

namespace ostrel {

QColor colorFromHex(const QString &text)
{
    QString digits = text;
    const qsizetype hash = digits.indexOf(u'#');
    if (hash >= 0)
        digits.remove(hash, 1);
    bool ok = false;
    const qulonglong value = digits.toULongLong(&ok, 16);
    if (!ok)
        return QColor::fromRgba(0xFFE0A526);
    // The mask keeps the low 24 bits and the alpha is set to full: "#80DC2626" becomes 0xFFDC2626,
    // the same as "#DC2626".
    return QColor::fromRgb(QRgb(0xFF000000u | (value & 0xFFFFFFu)));
}

QColor spaceColor(const Space &space)
{
    return colorFromHex(space.color);
}

IconKind spaceIcon(const QString &key)
{
    if (key == u"person")
        return IconKind::person;
    if (key == u"work")
        return IconKind::work;
    if (key == u"home")
        return IconKind::home;
    if (key == u"store")
        return IconKind::storefront;
    if (key == u"school")
        return IconKind::school;
    if (key == u"groups")
        return IconKind::groups;
    if (key == u"favorite")
        return IconKind::favorite;
    if (key == u"star")
        return IconKind::star;
    return IconKind::folder;
}

} // namespace ostrel
