#pragma once

#include "features/compose/domain/entities/compose_mode.h"
#include "features/mail/domain/entities/attachment.h"
#include "features/mail/domain/entities/mail_action.h"
#include "features/mail/domain/entities/mail_category.h"
#include "features/mail/presentation/cubit/message_cubit.h"
#include "features/mail/presentation/pages/mailbox_scope.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QVBoxLayout;

namespace ostrel {

class EmailFrame;
class FileSaver;

// One message of the open mailbox: actions, header, attachments, the blocked-images bar and
// the body. It owns the state holder of the message it shows and closes it with itself; to
// show another message, build another view.
class MessageView : public QWidget
{
    Q_OBJECT
public:
    // `onClose` (reading pane beside the list) and `onBack` (pane in place of the list) are
    // called after an action took the message away, and by their buttons.
    MessageView(const MailboxScope &scope, QString folder, qint64 uid, std::function<void()> onClose = {},
                std::function<void()> onBack = {}, QWidget *parent = nullptr);
    ~MessageView() override;

    [[nodiscard]] MessageCubit &cubit() const { return *m_cubit; }
    // The key of the message shown: folder + "/" + uid.
    [[nodiscard]] QString key() const { return m_folder + QLatin1Char('/') + QString::number(m_uid); }
    // The HTML frame of the web layout, or none (loading, error, the list layout).
    [[nodiscard]] EmailFrame *frame() const { return m_frame; }

    // Opens http and https targets, and mailto targets cut down to recipients, subject and
    // text, in the system's handler; ignores everything else.
    // Always reports the link as handled, so the body never navigates by itself.
    static bool openLink(const QString &target);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void _render();
    void _setContent(QWidget *content);
    QWidget *_errorView(const QString &error);
    QWidget *_loadingView();
    QWidget *_body(const Message &message, bool web);
    QWidget *_headerBlock(const Message &message);
    QWidget *_topRow(const Message &message);
    void _showNotice(const Notice &notice);

    void _compose(ComposeMode mode);
    void _openAttachment(const Attachment &attachment);
    QCoro::Task<void> _download(Attachment attachment);
    QCoro::Task<void> _act(MailAction action);
    void _openMoveMenu(QWidget *anchor, const QString &sender);
    QCoro::Task<void> _moveSender(QString sender, MailCategory tab);

    MailboxScope m_scope;
    QString m_folder;
    qint64 m_uid;
    std::function<void()> m_onClose;
    std::function<void()> m_onBack;
    std::unique_ptr<FileSaver> m_ownSaver; // only when the application registered none
    MessageCubit *m_cubit = nullptr;
    QVBoxLayout *m_layout = nullptr;
    QWidget *m_content = nullptr;
    QWidget *m_header = nullptr; // the header block of the web layout, replaced on reloads
    EmailFrame *m_frame = nullptr;
    std::optional<Message> m_shown;
    std::optional<Notice> m_lastNotice;
};

} // namespace ostrel
