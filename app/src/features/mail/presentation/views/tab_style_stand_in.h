/*
 * Maps a mail category's icon key to an icon and its colour string to a colour. The unnamed
 * namespace gives each source file that includes this header its own copies, so they do not clash
 * at link time. A source file that also includes tab_style.h would make calls to these names
 * ambiguous.
 */
#pragma once

// STAND-IN: private copies of tabIcon, categoryIcon and tabColor until the shared tab_style.h
// arrives; replace this include with "tab_style.h" and delete this file.

#include "core/views/icons.h"
#include "features/accounts/presentation/views/space_style_stand_in.h"
#include "features/mail/domain/entities/mail_category.h"

#include <QColor>
#include <QHash>
#include <QString>

#include <optional>

namespace ostrel {
namespace {

// maybe_unused lets a source file use only some of these functions without a warning about the
// rest.
[[maybe_unused]] inline IconKind tabIcon(const QString &key)
{
    static const QHash<QString, IconKind> icons = {
        {QStringLiteral("inbox"), IconKind::inbox},
        {QStringLiteral("local_offer"), IconKind::localOffer},
        {QStringLiteral("people"), IconKind::people},
        {QStringLiteral("info"), IconKind::info},
        {QStringLiteral("label"), IconKind::label},
        {QStringLiteral("store"), IconKind::storefront},
        {QStringLiteral("work"), IconKind::work},
        {QStringLiteral("star"), IconKind::star},
        {QStringLiteral("favorite"), IconKind::favorite},
        {QStringLiteral("receipt"), IconKind::receiptLong},
        {QStringLiteral("payments"), IconKind::payments},
        {QStringLiteral("school"), IconKind::school},
        {QStringLiteral("flight"), IconKind::flight},
        {QStringLiteral("home"), IconKind::home},
        {QStringLiteral("shopping"), IconKind::shoppingBag},
        {QStringLiteral("health"), IconKind::healthAndSafety},
        {QStringLiteral("newspaper"), IconKind::newspaper},
        {QStringLiteral("family"), IconKind::familyRestroom},
    };
    return icons.value(key, IconKind::label);
}

[[maybe_unused]] inline IconKind categoryIcon(const MailCategory &category)
{
    return tabIcon(category.icon);
}

[[maybe_unused]] inline std::optional<QColor> tabColor(const MailCategory &category)
{
    // The optional must hold a value before it is dereferenced below; which strings count as a
    // colour is left to colorFromHex.
    if (!category.color)
        return std::nullopt;
    return colorFromHex(*category.color);
}

} // namespace
} // namespace ostrel
