#pragma once

#include "features/mail/domain/entities/attachment.h"

#include <QList>
#include <QWidget>

#include <functional>

class QGraphicsView;
class QGraphicsScene;
class QStackedLayout;
class QVariantAnimation;

namespace ostrel {

class AttachmentViewerCubit;
class Button;
class CircularProgress;
class IconButton;
class Label;
class MailRepository;

// The image attachments of one message over the whole window, one at a time: a dark veil over
// the screen below, a title bar with close and download, previous and next arrows, pan and
// zoom. Escape closes it, the arrow keys move. It owns its state holder and closes it with
// itself.
class AttachmentViewerPage : public QWidget
{
    Q_OBJECT
public:
    using Download = std::function<void(const Attachment &)>;

    // Opens the viewer over the window `anchor` sits in, showing `first` among `images`.
    // `repository` must outlive the viewer.
    static AttachmentViewerPage *open(QWidget *anchor, QString folder, QList<Attachment> images, Download onDownload,
                                      MailRepository &repository, const Attachment &first, qint64 uid);
    ~AttachmentViewerPage() override;

    [[nodiscard]] AttachmentViewerCubit &cubit() const { return *m_cubit; }
    // "x", or "x  (3 de 5)" when there are several images.
    [[nodiscard]] static QString titleOf(const Attachment &image, qint64 position, qint64 count);

    // Fades out, then deletes itself.
    void dismiss();

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    AttachmentViewerPage(QWidget *window, QString folder, QList<Attachment> images, Download onDownload,
                         MailRepository &repository, qint64 current, qint64 uid);

    void _render();
    void _showImage(qint64 key, const QByteArray &bytes, const QString &name);
    void _fit();
    void _place();

    AttachmentViewerCubit *m_cubit = nullptr;
    Download m_onDownload;
    Label *m_title = nullptr;
    IconButton *m_close = nullptr;
    IconButton *m_download = nullptr;
    QWidget *m_area = nullptr;
    QStackedLayout *m_stack = nullptr;
    QWidget *m_errorBox = nullptr;
    Label *m_error = nullptr;
    Button *m_retry = nullptr;
    Label *m_undecodable = nullptr;
    CircularProgress *m_progress = nullptr;
    QGraphicsScene *m_scene = nullptr;
    QGraphicsView *m_image = nullptr;
    QWidget *m_previous = nullptr;
    QWidget *m_next = nullptr;
    QVariantAnimation *m_fade = nullptr;
    qreal m_opacity = 0;
    qint64 m_shownKey = -1;
    bool m_shownDecoded = false;
    bool m_fitted = false;
    bool m_closing = false;
};

} // namespace ostrel
