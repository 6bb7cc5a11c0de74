/*
 * Turns a space's stored colour text and icon key into the QColor and IconKind that widgets paint
 * with, giving a fixed fallback for text it cannot read or a key it does not know.
 */
#pragma once

// STAND-IN: private copies of colorFromHex, spaceColor and spaceIcon until the shared
// space_style.h arrives; replace this include with "space_style.h" and delete this file.

#include "core/views/icons.h"
#include "features/accounts/domain/entities/space.h"

#include <QColor>
#include <QString>

namespace ostrel {
namespace {

[[maybe_unused]] inline QColor colorFromHex(const QString &text)
{
    // A leading # is optional. "#1A73E8" parses to 0x1A73E8 and splits into 26, 115, 232; digits
    // above the low 24 bits are masked off, so the result is opaque.
    QString digits = text;
    const qsizetype hash = digits.indexOf(QLatin1Char('#'));
    if (hash >= 0)
        digits.remove(hash, 1);
    bool ok = false;
    const qulonglong value = digits.toULongLong(&ok, 16);
    if (!ok)
        return QColor::fromRgba(0xFFE0A526);
    return QColor::fromRgb(int((value >> 16) & 0xFF), int((value >> 8) & 0xFF), int(value & 0xFF));
}

[[maybe_unused]] inline QColor spaceColor(const Space &space)
{
    return colorFromHex(space.color);
}

[[maybe_unused]] inline IconKind spaceIcon(const QString &key)
{
    // Keys match exactly, case included; anything else ends at folder.
    if (key == QLatin1String("person"))
        return IconKind::person;
    if (key == QLatin1String("work"))
        return IconKind::work;
    if (key == QLatin1String("home"))
        return IconKind::home;
    if (key == QLatin1String("store"))
        return IconKind::storefront;
    if (key == QLatin1String("school"))
        return IconKind::school;
    if (key == QLatin1String("groups"))
        return IconKind::groups;
    if (key == QLatin1String("favorite"))
        return IconKind::favorite;
    if (key == QLatin1String("star"))
        return IconKind::star;
    return IconKind::folder;
}

} // namespace
} // namespace ostrel
