/*
 * Turns an icon kind, size and colour into a ready pixmap. name() gives the base file name, path()
 * builds the resource path from it and the style, and tinted() renders that SVG, recolours it and
 * keeps the result in a cache shared by all callers. The cache has no lock and holds QPixmaps, so
 * tinted() belongs on the GUI thread.
 */
#include "core/views/icons.h"

#include <QCache>
#include <QPainter>
#include <QSvgRenderer>

namespace ostrel {

QString Icons::name(IconKind kind)
{
    // There is no default case, so compilers that check enum switches can warn when a new kind is
    // left out. Each string has to match the base name of an SVG in the resources, in both style
    // folders if both styles are used.
    switch (kind) {
    case IconKind::accessTime: return QStringLiteral("access_time");
    case IconKind::add: return QStringLiteral("add");
    case IconKind::allInbox: return QStringLiteral("all_inbox");
    case IconKind::alternateEmail: return QStringLiteral("alternate_email");
    case IconKind::archive: return QStringLiteral("archive");
    case IconKind::arrowBack: return QStringLiteral("arrow_back");
    case IconKind::arrowDropDown: return QStringLiteral("arrow_drop_down");
    case IconKind::attachFile: return QStringLiteral("attach_file");
    case IconKind::cancel: return QStringLiteral("cancel");
    case IconKind::check: return QStringLiteral("check");
    case IconKind::close: return QStringLiteral("close");
    case IconKind::closeFullscreen: return QStringLiteral("close_fullscreen");
    case IconKind::contacts: return QStringLiteral("contacts");
    // The enumerator ends in an underscore because delete is a C++ keyword; the file name does
    // not.
    case IconKind::delete_: return QStringLiteral("delete");
    case IconKind::download: return QStringLiteral("download");
    case IconKind::drafts: return QStringLiteral("drafts");
    case IconKind::driveFileMove: return QStringLiteral("drive_file_move");
    case IconKind::edit: return QStringLiteral("edit");
    case IconKind::errorOutline: return QStringLiteral("error_outline");
    case IconKind::event: return QStringLiteral("event");
    case IconKind::eventBusy: return QStringLiteral("event_busy");
    case IconKind::expandLess: return QStringLiteral("expand_less");
    case IconKind::expandMore: return QStringLiteral("expand_more");
    case IconKind::familyRestroom: return QStringLiteral("family_restroom");
    case IconKind::favorite: return QStringLiteral("favorite");
    case IconKind::flight: return QStringLiteral("flight");
    case IconKind::folder: return QStringLiteral("folder");
    case IconKind::forward: return QStringLiteral("forward");
    case IconKind::forwardToInbox: return QStringLiteral("forward_to_inbox");
    case IconKind::groups: return QStringLiteral("groups");
    case IconKind::healthAndSafety: return QStringLiteral("health_and_safety");
    case IconKind::hideImage: return QStringLiteral("hide_image");
    case IconKind::home: return QStringLiteral("home");
    case IconKind::image: return QStringLiteral("image");
    case IconKind::inbox: return QStringLiteral("inbox");
    case IconKind::info: return QStringLiteral("info");
    case IconKind::label: return QStringLiteral("label");
    case IconKind::labelImportant: return QStringLiteral("label_important");
    case IconKind::localOffer: return QStringLiteral("local_offer");
    case IconKind::lockReset: return QStringLiteral("lock_reset");
    case IconKind::logout: return QStringLiteral("logout");
    case IconKind::mail: return QStringLiteral("mail");
    case IconKind::manageAccounts: return QStringLiteral("manage_accounts");
    case IconKind::markEmailRead: return QStringLiteral("mark_email_read");
    case IconKind::markEmailUnread: return QStringLiteral("mark_email_unread");
    case IconKind::menu: return QStringLiteral("menu");
    case IconKind::minimize: return QStringLiteral("minimize");
    case IconKind::moreVert: return QStringLiteral("more_vert");
    case IconKind::newspaper: return QStringLiteral("newspaper");
    case IconKind::notifications: return QStringLiteral("notifications");
    case IconKind::notificationsActive: return QStringLiteral("notifications_active");
    case IconKind::notificationsOff: return QStringLiteral("notifications_off");
    case IconKind::openInFull: return QStringLiteral("open_in_full");
    case IconKind::openInNew: return QStringLiteral("open_in_new");
    case IconKind::payments: return QStringLiteral("payments");
    case IconKind::people: return QStringLiteral("people");
    case IconKind::person: return QStringLiteral("person");
    case IconKind::personOutline: return QStringLiteral("person_outline");
    case IconKind::receiptLong: return QStringLiteral("receipt_long");
    case IconKind::refresh: return QStringLiteral("refresh");
    case IconKind::reply: return QStringLiteral("reply");
    case IconKind::replyAll: return QStringLiteral("reply_all");
    case IconKind::report: return QStringLiteral("report");
    case IconKind::schedule: return QStringLiteral("schedule");
    case IconKind::school: return QStringLiteral("school");
    case IconKind::search: return QStringLiteral("search");
    case IconKind::send: return QStringLiteral("send");
    case IconKind::settings: return QStringLiteral("settings");
    case IconKind::shoppingBag: return QStringLiteral("shopping_bag");
    case IconKind::star: return QStringLiteral("star");
    case IconKind::starBorder: return QStringLiteral("star_border");
    case IconKind::storefront: return QStringLiteral("storefront");
    case IconKind::subject: return QStringLiteral("subject");
    case IconKind::tab: return QStringLiteral("tab");
    case IconKind::tune: return QStringLiteral("tune");
    case IconKind::verticalSplit: return QStringLiteral("vertical_split");
    case IconKind::viewAgenda: return QStringLiteral("view_agenda");
    case IconKind::visibility: return QStringLiteral("visibility");
    case IconKind::visibilityOff: return QStringLiteral("visibility_off");
    case IconKind::work: return QStringLiteral("work");
    case IconKind::chevronLeft: return QStringLiteral("chevron_left");
    case IconKind::chevronRight: return QStringLiteral("chevron_right");
    case IconKind::createNewFolder: return QStringLiteral("create_new_folder");
    case IconKind::autoAwesome: return QStringLiteral("auto_awesome");
    }
    // Reached only by a value with no case above, which then shows the label icon instead of
    // producing an empty file name.
    return QStringLiteral("label");
}

QString Icons::path(IconKind kind, IconStyle style)
{
    const QString folder = style == IconStyle::filled ? QStringLiteral("filled") : QStringLiteral("outlined");
    // The ":/" prefix addresses Qt's compiled-in resources, not the disk: an outlined mail icon
    // gives ":/assets/icons/outlined/mail.svg".
    return QStringLiteral(":/assets/icons/") + folder + QLatin1Char('/') + name(kind) + QStringLiteral(".svg");
}

QPixmap Icons::tinted(IconKind kind, int size, const QColor &color, qreal devicePixelRatio, IconStyle style)
{
    // Icons repaint often (hover, focus); keep the rendered ones.
    static QCache<QString, QPixmap> cache(400);
    // The key must name everything the pixels depend on, so a new rendering parameter has to join
    // it or callers would get each other's icons. A filled star at 24 px in opaque red on a 2x
    // screen gives ":/assets/icons/filled/star.svg|24|ffff0000|2".
    const QString key = path(kind, style) + QLatin1Char('|') + QString::number(size) + QLatin1Char('|')
                        + QString::number(color.rgba(), 16) + QLatin1Char('|') + QString::number(devicePixelRatio);
    // The cache keeps ownership of the hit and may drop it on a later insert, so callers get a
    // copy, which is cheap because QPixmap shares its data.
    if (const QPixmap *hit = cache.object(key))
        return *hit;
    // Rendering happens in device pixels to stay sharp: 24 at a ratio of 1.5 gives 36. The floor
    // of 1 avoids a null image, which could not be painted on.
    const int pixels = qMax(1, qRound(size * devicePixelRatio));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, and leftover alpha would count as part of the
    // icon's shape in the recolouring below.
    image.fill(Qt::transparent);
    {
        // The inner scope destroys the painter, ending its work on the image before the image is
        // converted.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // If the file cannot be loaded nothing is drawn, so the result is a fully transparent
        // pixmap, and that is cached like any other.
        QSvgRenderer renderer(path(kind, style));
        renderer.render(&painter, QRectF(0, 0, pixels, pixels));
        // The artwork is a mask: keep its coverage, take the colour from the theme.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        // SourceIn multiplies the fill by the alpha already there: with an opaque colour, solid
        // areas become that colour, a half-covered edge pixel gets half its alpha, and empty areas
        // stay clear. The SVG's own colours are lost.
        painter.fillRect(image.rect(), color);
    }
    QPixmap pixmap = QPixmap::fromImage(image);
    // Without the ratio, a 48 pixel image made for 24 at 2x would be drawn at twice its intended
    // size.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    // The cache takes ownership of this heap copy. Each entry has the default cost of 1, so the
    // limit means 400 pixmaps, and the least recently used go first. The local one is returned so
    // that nothing depends on the cached object staying alive.
    cache.insert(key, new QPixmap(pixmap));
    return pixmap;
}

} // namespace ostrel
