// Renders the brand SVGs in app/assets to PNG at 1x and 2x and, given the packaging folder,
// the desktop icon at every hicolor size. Run by hand after editing an SVG:
//   ostrel-brand-render <repo>/app/assets [<repo>/packaging/linux/icons]
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTextStream>

namespace {

bool renderAt(const QString &svg, const QString &png, QSize size)
{
    QSvgRenderer renderer(svg);
    if (!renderer.isValid())
        return false;
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    painter.end();
    return image.save(png);
}

bool render(const QString &svg, const QString &png, int scale)
{
    const QSize size = QSvgRenderer(svg).defaultSize() * scale;
    return !size.isEmpty() && renderAt(svg, png, size);
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        QTextStream(stderr) << "usage: ostrel-brand-render <assets dir> [<icons dir>]\n";
        return 2;
    }
    const QString assets = QString::fromLocal8Bit(argv[1]);
    const QStringList marks = {QStringLiteral("brand/ostrel_logo"), QStringLiteral("brand/ostrel_symbol"),
                               QStringLiteral("tray/tray_icon")};
    int failures = 0;
    for (const QString &mark : marks) {
        const QString base = assets + QLatin1Char('/') + mark;
        const bool ok = render(base + QStringLiteral(".svg"), base + QStringLiteral(".png"), 1)
                        && render(base + QStringLiteral(".svg"), base + QStringLiteral("@2x.png"), 2);
        if (!ok) {
            QTextStream(stderr) << "could not render " << base << ".svg\n";
            ++failures;
        }
    }
    if (argc > 2) {
        // The application menu's icon, drawn from the SVG at each size rather than scaled down.
        const QString icons = QString::fromLocal8Bit(argv[2]);
        const QString symbol = assets + QStringLiteral("/brand/ostrel_symbol.svg");
        for (const int side : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
            const QString folder = QStringLiteral("%1/%2x%2/apps").arg(icons).arg(side);
            if (!QDir().mkpath(folder) || !renderAt(symbol, folder + QStringLiteral("/app.ostrel.mail.png"), QSize(side, side))) {
                QTextStream(stderr) << "could not render the " << side << " px icon\n";
                ++failures;
            }
        }
    }
    return failures == 0 ? 0 : 1;
}
