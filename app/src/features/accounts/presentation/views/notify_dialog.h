#pragma once

#include "features/accounts/domain/entities/space.h"
#include "features/accounts/presentation/views/form_dialog.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>

#include <optional>

namespace ostrel {

class AccountsCubit;
class Label;
class SegmentedButton;
class SwitchButton;

// Edits a private copy of a space's notification settings; nothing reaches the account before
// "Salvar" succeeds.
class NotifyDialog : public FormDialog
{
    Q_OBJECT
public:
    NotifyDialog(AccountsCubit &accounts, const Space &space, QWidget *parent = nullptr);

    [[nodiscard]] const NotifySettings &settings() const { return m_settings; }
    // The text that keeps the settings from being saved, if any.
    [[nodiscard]] std::optional<QString> validation() const;
    void save();

private:
    void _render();
    QCoro::Task<void> _pickTime(bool start);
    QCoro::Task<void> _send(NotifySettings settings);

    AccountsCubit &m_accounts;
    QString m_spaceId;
    NotifySettings m_settings;
    bool m_busy = false;
    std::optional<QString> m_saveError;

    QWidget *m_content = nullptr;
    QWidget *m_scroll = nullptr;
    SegmentedButton *m_mode = nullptr;
    QWidget *m_schedule = nullptr;
    QList<QAbstractButton *> m_days;
    Button *m_start = nullptr;
    Button *m_end = nullptr;
    Label *m_overnight = nullptr;
    SwitchButton *m_primary = nullptr;
    SwitchButton *m_silent = nullptr;
    Label *m_message = nullptr;
    Button *m_cancel = nullptr;
    Button *m_save = nullptr;
};

// Opens the notification dialog for a space; completes when it has closed.
QCoro::Task<void> showNotifyDialog(QPointer<QWidget> parent, AccountsCubit &accounts, Space space);

} // namespace ostrel
