#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>

namespace ostrel {

// The icons the screens use, by what they show. Files come from the Material icon set in
// assets/icons (see scripts/refresh-icons).
enum class IconKind {
    accessTime, add, allInbox, alternateEmail, archive, arrowBack, arrowDropDown, attachFile,
    cancel, check, close, closeFullscreen, contacts, delete_, download, drafts, driveFileMove,
    edit, errorOutline, event, eventBusy, expandLess, expandMore, familyRestroom, favorite,
    flight, folder, forward, forwardToInbox, groups, healthAndSafety, hideImage, home, image,
    inbox, info, label, labelImportant, localOffer, lockReset, logout, mail, manageAccounts,
    markEmailRead, markEmailUnread, menu, minimize, moreVert, newspaper, notifications,
    notificationsActive, notificationsOff, openInFull, openInNew, payments, people, person,
    personOutline, receiptLong, refresh, reply, replyAll, report, schedule, school, search, send,
    settings, shoppingBag, star, starBorder, storefront, subject, tab, tune, verticalSplit,
    viewAgenda, visibility, visibilityOff, work,
    chevronLeft,
    chevronRight,
    createNewFolder,
    autoAwesome,
};

enum class IconStyle { outlined, filled };

class Icons
{
public:
    // Resource path of the icon's SVG, e.g. ":/assets/icons/outlined/mail.svg".
    [[nodiscard]] static QString path(IconKind kind, IconStyle style = IconStyle::outlined);
    // The file name without extension ("mark_email_unread").
    [[nodiscard]] static QString name(IconKind kind);
    // The icon drawn at `size` logical pixels in one colour, sharp at the given pixel ratio.
    [[nodiscard]] static QPixmap tinted(IconKind kind, int size, const QColor &color,
                                        qreal devicePixelRatio = 1.0, IconStyle style = IconStyle::outlined);
};

} // namespace ostrel
