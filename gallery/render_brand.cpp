// Renders the brand SVGs in app/assets to PNG at 1x and 2x. Run by hand after editing an SVG:
//   ostrel-brand-render <repo>/app/assets
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTextStream>

namespace {

bool render(const QString &svg, const QString &png, int scale)
{
    QSvgRenderer renderer(svg);
    if (!renderer.isValid())
        return false;
    const QSize size = renderer.defaultSize() * scale;
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    painter.end();
    return image.save(png);
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        QTextStream(stderr) << "usage: ostrel-brand-render <assets dir>\n";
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
    return failures == 0 ? 0 : 1;
}
