/*
 * Covers a window with a child widget that shows one image at a time. Buttons and keys ask the
 * cubit to move or retry, and each change it signals runs _render, which picks one of four stacked
 * pages: progress, error, picture or a note that the image can't be decoded. _render decodes
 * through _showImage only when the image differs from the one held, and _fit then scales it to the
 * viewport. A single animation serves both fades, with m_closing telling its end handler whether
 * to close the page. The constructor has to build the widgets before it calls _place and _render,
 * as both use them without null checks.
 */
#include "features/mail/presentation/pages/attachment_viewer_page.h"

#include "core/async/detach.h"
#include "core/theme/theme_host.h"
#include "core/views/button.h"
#include "core/views/circular_progress.h"
#include "core/views/icon_button.h"
#include "core/views/label.h"
#include "features/mail/presentation/cubit/attachment_viewer_cubit.h"

#include <QBuffer>
#include <QGraphicsOpacityEffect>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace ostrel {

namespace {

// The viewer is a dark room whatever the theme: black veils, white content.
constexpr double kBarrierOpacity = 0.87;
// Painted over the veil, so the two add up: 1 - 0.13 * 0.46 gives about 0.94 behind the title bar
// and the arrows.
constexpr double kChromeOpacity = 0.54;
constexpr int kFadeMs = 150;
constexpr int kTitleHeight = 56;
constexpr int kArrowBox = 48;
constexpr int kArrowMargin = 12;

} // namespace

AttachmentViewerPage *AttachmentViewerPage::open(QWidget *anchor, QString folder, QList<Attachment> images,
                                                 Download onDownload, MailRepository &repository,
                                                 const Attachment &first, qint64 uid)
{
    qint64 current = 0;
    // The image is found by its index field, not by its place in the list. If none matches,
    // current stays 0 and the viewer opens on the first image.
    for (qsizetype i = 0; i < images.size(); ++i) {
        if (images.at(i).index == first.index) {
            current = i;
            break;
        }
    }
    // The page belongs to the anchor's window and also deletes itself on close, so the returned
    // pointer must not be kept as if it were owned.
    auto *page = new AttachmentViewerPage(anchor->window(), std::move(folder), std::move(images), std::move(onDownload),
                                          repository, current, uid);
    page->show();
    page->raise();
    // Without the focus, Escape and the arrow keys would not reach keyPressEvent.
    page->setFocus(Qt::OtherFocusReason);
    detach(page->cubit().start(), "AttachmentViewerCubit.start");
    return page;
}

AttachmentViewerPage::AttachmentViewerPage(QWidget *window, QString folder, QList<Attachment> images,
                                           Download onDownload, MailRepository &repository, qint64 current, qint64 uid)
    : QWidget(window)
    , m_onDownload(std::move(onDownload))
{
    setObjectName(QStringLiteral("attachment-viewer"));
    setAccessibleName(QStringLiteral("Visualizador de imagens"));
    setFocusPolicy(Qt::StrongFocus);
    // Turns the close() at the end of the fade-out into deletion of the page.
    setAttribute(Qt::WA_DeleteOnClose);
    // Kit widgets inside read as light on dark.
    new ThemeHost(this, ostrelTheme(Appearance::dark, Theme::of(window).seed));
    // As a child the cubit outlives the destructor's body, which can therefore still call close()
    // on it.
    m_cubit = new AttachmentViewerCubit(repository, std::move(folder), std::move(images), current, uid, this);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *title = new QWidget(this);
    title->setFixedHeight(kTitleHeight);
    auto *titleRow = new QHBoxLayout(title);
    titleRow->setContentsMargins(8, 0, 8, 0);
    titleRow->setSpacing(8);
    m_close = new IconButton(IconKind::close, QStringLiteral("Fechar"), title);
    m_close->setObjectName(QStringLiteral("viewer-close"));
    m_close->setAccessibleDescription(QStringLiteral("viewer-close"));
    m_close->setIconColor(Qt::white);
    titleRow->addWidget(m_close);
    m_title = new Label(QString(), TextStyle::titleMedium, Label::Tone::onSurface, title);
    m_title->setObjectName(QStringLiteral("viewer-title"));
    m_title->setWordWrap(false);
    // The width of the text is ignored in the layout, so a long file name can't push the download
    // button out; the stretch gives the label what is left.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    titleRow->addWidget(m_title, 1);
    m_download = new IconButton(IconKind::download, QStringLiteral("Baixar"), title);
    m_download->setObjectName(QStringLiteral("viewer-download"));
    m_download->setAccessibleDescription(QStringLiteral("viewer-download"));
    m_download->setIconColor(Qt::white);
    titleRow->addWidget(m_download);
    column->addWidget(title);

    m_area = new QWidget(this);
    m_stack = new QStackedLayout(m_area);
    m_progress = new CircularProgress(48, 4, m_area);
    auto *progressBox = new QWidget(m_area);
    auto *progressLayout = new QVBoxLayout(progressBox);
    progressLayout->addWidget(m_progress, 0, Qt::AlignCenter);
    // Must stay the first page added: _render selects it as index 0.
    m_stack->addWidget(progressBox);

    m_errorBox = new QWidget(m_area);
    auto *errorColumn = new QVBoxLayout(m_errorBox);
    errorColumn->addStretch();
    m_error = new Label(QString(), TextStyle::bodyLarge, Label::Tone::onSurface, m_errorBox);
    m_error->setObjectName(QStringLiteral("viewer-error"));
    m_error->setAlignment(Qt::AlignCenter);
    m_error->setWordWrap(true);
    errorColumn->addWidget(m_error);
    m_retry = new Button(Button::Variant::outlined, QStringLiteral("Tentar de novo"), m_errorBox);
    m_retry->setObjectName(QStringLiteral("viewer-retry"));
    m_retry->setAccessibleDescription(QStringLiteral("viewer-retry"));
    errorColumn->addWidget(m_retry, 0, Qt::AlignHCenter);
    errorColumn->addStretch();
    m_stack->addWidget(m_errorBox);

    m_scene = new QGraphicsScene(this);
    m_image = new QGraphicsView(m_scene, m_area);
    m_image->setObjectName(QStringLiteral("viewer-image"));
    m_image->setFrameShape(QFrame::NoFrame);
    m_image->setBackgroundBrush(Qt::NoBrush);
    m_image->viewport()->setAutoFillBackground(false);
    m_image->setAttribute(Qt::WA_TranslucentBackground);
    m_image->setDragMode(QGraphicsView::ScrollHandDrag);
    // Wheel zoom keeps the point under the cursor in place.
    m_image->setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    m_image->setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    m_image->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_image->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The arrow keys move between images, not the picture.
    m_image->setFocusPolicy(Qt::NoFocus);
    // Wheel and resize events are delivered to the viewport, not to the view around it, so the
    // filter sits there.
    m_image->viewport()->installEventFilter(this);
    m_stack->addWidget(m_image);

    m_undecodable = new Label(QStringLiteral("Não foi possível mostrar esta imagem. Use Baixar para abrir em outro app."),
                              TextStyle::bodyLarge, Label::Tone::onSurface, m_area);
    m_undecodable->setObjectName(QStringLiteral("viewer-undecodable"));
    m_undecodable->setAlignment(Qt::AlignCenter);
    m_undecodable->setWordWrap(true);
    m_stack->addWidget(m_undecodable);
    column->addWidget(m_area, 1);

    // The arrows are children of the page and in no layout, so that they can float over the image;
    // _place sets their position.
    auto arrow = [this](IconKind icon, const QString &tooltip, const QString &name) {
        auto *button = new IconButton(icon, tooltip, this);
        button->setObjectName(name);
        button->setAccessibleDescription(name);
        button->setIconSize(32);
        button->setIconColor(Qt::white);
        button->setFixedSize(kArrowBox, kArrowBox);
        return button;
    };
    auto *previous = arrow(IconKind::chevronLeft, QStringLiteral("Anterior"), QStringLiteral("viewer-previous"));
    auto *next = arrow(IconKind::chevronRight, QStringLiteral("Próxima"), QStringLiteral("viewer-next"));
    m_previous = previous;
    m_next = next;

    connect(m_close, &QAbstractButton::clicked, this, &AttachmentViewerPage::dismiss);
    connect(m_download, &QAbstractButton::clicked, this, [this] {
        const AttachmentViewerState &state = m_cubit->state();
        // The callback may be empty, and the position is checked because the list may be empty
        // too.
        if (m_onDownload && state.current >= 0 && state.current < state.images.size())
            m_onDownload(state.images.at(state.current));
    });
    connect(m_retry, &QAbstractButton::clicked, this, [this] { detach(m_cubit->retry(), "AttachmentViewerCubit.retry"); });
    connect(previous, &QAbstractButton::clicked, this, [this] { detach(m_cubit->previous(), "AttachmentViewerCubit.previous"); });
    connect(next, &QAbstractButton::clicked, this, [this] { detach(m_cubit->next(), "AttachmentViewerCubit.next"); });
    connect(m_cubit, &CubitBase::changed, this, &AttachmentViewerPage::_render);

    m_fade = new QVariantAnimation(this);
    m_fade->setDuration(kFadeMs);
    // Starts fully transparent so the page doesn't flash before the first step of the fade.
    auto *effect = new QGraphicsOpacityEffect(this);
    effect->setOpacity(0);
    setGraphicsEffect(effect);
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_opacity = value.toReal();
        // The effect is absent between the two fades; the cast then gives null and only m_opacity
        // is kept.
        if (auto *effect = qobject_cast<QGraphicsOpacityEffect *>(graphicsEffect()))
            effect->setOpacity(m_opacity);
    });
    // Runs at the end of either fade. Only the fade-out closes the page.
    connect(m_fade, &QVariantAnimation::finished, this, [this] {
        if (m_closing) {
            close();
            return;
        }
        // Drawn directly once visible: the effect would render the image view off screen.
        setGraphicsEffect(nullptr);
    });
    m_fade->setStartValue(0.0);
    m_fade->setEndValue(1.0);
    m_fade->start();

    // The page is no part of the window's layout, so it has to watch the window's resizes to keep
    // covering it.
    window->installEventFilter(this);
    // No change has been signalled yet, so the first placement and the first rendering are done by
    // hand.
    _place();
    _render();
}

AttachmentViewerPage::~AttachmentViewerPage()
{
    m_cubit->close();
}

// The position counts from 0, so position 2 of 5 is shown as "(3 de 5)". A single image shows its
// name alone.
QString AttachmentViewerPage::titleOf(const Attachment &image, qint64 position, qint64 count)
{
    if (count <= 1)
        return image.filename;
    return image.filename + QStringLiteral("  (") + QString::number(position + 1) + QStringLiteral(" de ")
           + QString::number(count) + QLatin1Char(')');
}

void AttachmentViewerPage::dismiss()
{
    // A second call would start the fade-out over again.
    if (m_closing)
        return;
    m_closing = true;
    // The effect was dropped when the fade-in ended, so a new one is needed, starting from the
    // opacity now on screen. During the fade-in the existing one is used on.
    if (!graphicsEffect()) {
        auto *effect = new QGraphicsOpacityEffect(this);
        effect->setOpacity(m_opacity);
        setGraphicsEffect(effect);
    }
    // Stopping emits no finished signal, so the end handler waits for the fade-out. Starting from
    // m_opacity avoids a jump: dismissed at 0.4, the page fades from 0.4 to 0.
    m_fade->stop();
    m_fade->setStartValue(m_opacity);
    m_fade->setEndValue(0.0);
    m_fade->start();
}

void AttachmentViewerPage::_place()
{
    if (QWidget *window = parentWidget())
        setGeometry(window->rect());
    // Top edge that centres an arrow in the area below the title bar. For a height of 656 it is 56
    // + 300 - 24 = 332, which puts the arrow's centre at 356.
    const int middle = kTitleHeight + (height() - kTitleHeight) / 2 - kArrowBox / 2;
    m_previous->move(kArrowMargin, middle);
    m_next->move(width() - kArrowMargin - kArrowBox, middle);
    // Keeps the arrows above the image area, which would otherwise be able to cover them and take
    // their clicks.
    m_previous->raise();
    m_next->raise();
}

bool AttachmentViewerPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        _place();
    } else if (watched == m_image->viewport() && event->type() == QEvent::Wheel) {
        const auto *wheel = static_cast<QWheelEvent *>(event);
        // A common wheel notch is 120 units. One notch up scales by 1.2, two by 1.44 and one down
        // by about 0.83; finer wheels give fractions of a step.
        const double steps = wheel->angleDelta().y() / 120.0;
        if (steps != 0) {
            const double factor = std::pow(1.2, steps);
            // The view is only ever scaled evenly, so m11 is the whole current scale. A step that
            // would leave the range is dropped, not cut to the limit: at 19, one notch up would
            // give 22.8 and does nothing.
            const double scale = m_image->transform().m11() * factor;
            if (scale > 0.05 && scale < 20)
                m_image->scale(factor, factor);
        }
        // Consumed, or the view would scroll as well as zoom.
        return true;
    } else if (watched == m_image->viewport() && event->type() == QEvent::Resize && !m_fitted) {
        // Tries again a fit that _fit gave up because the viewport was too small. Once a fit
        // succeeds, later resizes leave the scale and position to the user.
        _fit();
    }
    return QWidget::eventFilter(watched, event);
}

void AttachmentViewerPage::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        dismiss();
        return;
    case Qt::Key_Right:
        detach(m_cubit->next(), "AttachmentViewerCubit.next");
        return;
    case Qt::Key_Left:
        detach(m_cubit->previous(), "AttachmentViewerCubit.previous");
        return;
    default:
        // The base class ignores other keys, which lets them travel on to the parent.
        QWidget::keyPressEvent(event);
    }
}

void AttachmentViewerPage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), QColor::fromRgbF(0, 0, 0, kBarrierOpacity));
    const QColor chrome = QColor::fromRgbF(0, 0, 0, kChromeOpacity);
    painter.fillRect(QRect(0, 0, width(), kTitleHeight), chrome);
    painter.setPen(Qt::NoPen);
    painter.setBrush(chrome);
    // The discs are painted by the page beneath the arrow buttons, and a hidden arrow must leave
    // none behind.
    for (QWidget *arrow : {m_previous, m_next}) {
        if (arrow->isVisible())
            painter.drawEllipse(QRectF(arrow->geometry()));
    }
}

void AttachmentViewerPage::_render()
{
    const AttachmentViewerState &state = m_cubit->state();
    const qint64 count = state.images.size();
    // Has to come before the clamp below, whose upper bound would be -1 for an empty list, under
    // its lower bound.
    if (count == 0) {
        m_title->clear();
        m_previous->hide();
        m_next->hide();
        m_stack->setCurrentWidget(m_undecodable);
        return;
    }
    const qint64 current = std::clamp<qint64>(state.current, 0, count - 1);
    const Attachment &image = state.images.at(current);
    m_title->setText(titleOf(image, current, count));
    m_title->setToolTip(m_title->text());
    m_previous->setVisible(current >= 1);
    m_next->setVisible(current < count - 1);
    // Errors and bytes are looked up by the attachment's own index, which need not equal its
    // position in the list.
    const qint64 key = image.index;
    // An error wins over bytes held for the same image.
    if (state.errors.contains(key)) {
        m_error->setText(state.errors.value(key));
        m_stack->setCurrentWidget(m_errorBox);
    } else if (state.bytes.contains(key)) {
        // Other state changes also lead here; not decoding the same image again preserves the
        // user's pan and zoom.
        if (key != m_shownKey)
            _showImage(key, state.bytes.value(key), image.filename);
        else // back from another image's error or wait: this one is still decoded
            m_stack->setCurrentWidget(m_shownDecoded ? static_cast<QWidget *>(m_image) : static_cast<QWidget *>(m_undecodable));
    } else {
        // Neither bytes nor an error yet, so show progress. Forgetting the key makes the image
        // decode when its bytes arrive.
        m_stack->setCurrentIndex(0);
        m_shownKey = -1;
    }
    // The discs behind the arrows are painted by the page, so they need a repaint when an arrow
    // appears or goes.
    update();
}

void AttachmentViewerPage::_showImage(qint64 key, const QByteArray &bytes, const QString &name)
{
    // Recorded before decoding, so bytes that can't be decoded aren't tried again at each
    // rendering.
    m_shownKey = key;
    QBuffer buffer;
    // The data has to be set before the buffer is opened; an open buffer refuses it.
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Applies the orientation stored in the image, as cameras write it, before the size is
    // measured.
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    // Pan and zoom start afresh for every image.
    m_scene->clear();
    m_image->resetTransform();
    // Lets _render return to the right page later without decoding again.
    m_shownDecoded = !image.isNull();
    if (image.isNull()) {
        m_stack->setCurrentWidget(m_undecodable);
        return;
    }
    auto *item = m_scene->addPixmap(QPixmap::fromImage(image));
    item->setTransformationMode(Qt::SmoothTransformation);
    // Left alone, a scene's rectangle grows but never shrinks, and a small image after a large one
    // would be fitted and centred by the old size.
    m_scene->setSceneRect(item->boundingRect());
    m_image->setAccessibleName(name);
    m_stack->setCurrentWidget(m_image);
    // Cleared first because _fit may give up, and the next viewport resize must then try again.
    m_fitted = false;
    _fit();
}

void AttachmentViewerPage::_fit()
{
    const QRectF bounds = m_scene->sceneRect();
    const QSize area = m_image->viewport()->size();
    // Leaves m_fitted false, so the viewport's next resize tries again.
    if (bounds.isEmpty() || area.width() < 10 || area.height() < 10)
        return;
    m_image->resetTransform();
    // Large images fit the area; small ones keep their own size.
    const double scale = std::min({1.0, (area.width() - 32) / bounds.width(), (area.height() - 32) / bounds.height()});
    // An area between 10 and 32 pixels wide or high gives 0 or less, which would collapse or
    // mirror the picture.
    if (scale > 0)
        m_image->scale(scale, scale);
    m_image->centerOn(bounds.center());
    m_fitted = true;
}

} // namespace ostrel
