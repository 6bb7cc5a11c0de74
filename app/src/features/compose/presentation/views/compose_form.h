#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>

class QLineEdit;
class QScrollArea;
class QTextEdit;

namespace ostrel {

class AttachmentChips;
class Button;
class ComposeCubit;
class ErrorStrip;
class FromField;
class IconButton;
class RecipientField;

// What the user edits in a compose window or page: sender, recipients, subject, body,
// attachments, the error strip and the send, attach and discard buttons. Files dropped on it
// are attached. Ctrl+Enter sends.
class ComposeForm : public QWidget
{
    Q_OBJECT
public:
    ComposeForm(ComposeCubit &cubit, std::function<void()> onDiscard, QWidget *parent = nullptr);

    [[nodiscard]] RecipientField *recipients(int kind) const;
    [[nodiscard]] QLineEdit *subject() const { return m_subject; }
    [[nodiscard]] QTextEdit *body() const { return m_body; }
    [[nodiscard]] Button *sendButton() const { return m_send; }
    [[nodiscard]] ErrorStrip *errorStrip() const { return m_error; }
    [[nodiscard]] AttachmentChips *attachmentChips() const { return m_chips; }

    // Attaches the files at these paths (read off the UI thread), as a drop does.
    void attachFiles(const QStringList &paths);

protected:
    void showEvent(QShowEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _render();
    void _send();
    void _fitBody();
    QCoro::Task<void> _readAndAttach(QStringList paths);

    QPointer<ComposeCubit> m_cubit;
    std::function<void()> m_onDiscard;
    QScrollArea *m_scroll = nullptr;
    FromField *m_from = nullptr;
    RecipientField *m_to = nullptr;
    RecipientField *m_cc = nullptr;
    RecipientField *m_bcc = nullptr;
    Button *m_showCcBcc = nullptr;
    QLineEdit *m_subject = nullptr;
    QTextEdit *m_body = nullptr;
    AttachmentChips *m_chips = nullptr;
    ErrorStrip *m_error = nullptr;
    Button *m_send = nullptr;
    IconButton *m_attach = nullptr;
    IconButton *m_discard = nullptr;
    bool m_shownOnce = false;
};

} // namespace ostrel
