#pragma once

#include "features/accounts/domain/entities/space.h"
#include "features/accounts/presentation/views/form_dialog.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>

#include <optional>

class QButtonGroup;

namespace ostrel {

class AccountsCubit;
class ColorSwatch;
class Label;
class TextField;

// Creates a space, or edits a space's name, colour and icon.
class SpaceDialog : public FormDialog
{
    Q_OBJECT
public:
    // The colour choices, in the order they are offered.
    static const QStringList &colors();
    // The icon keys, in the order they are offered.
    static const QStringList &icons();

    SpaceDialog(AccountsCubit &accounts, std::optional<Space> editing, QWidget *parent = nullptr);

    [[nodiscard]] QString chosenColor() const { return m_color; }
    [[nodiscard]] QString chosenIcon() const { return m_icon; }
    void submit();

private:
    void _render();
    QCoro::Task<void> _send(QString name, QString color, QString icon);

    AccountsCubit &m_accounts;
    std::optional<Space> m_editing;
    QString m_color;
    QString m_icon;
    bool m_busy = false;
    std::optional<QString> m_error;

    TextField *m_name = nullptr;
    QList<ColorSwatch *> m_swatches;
    QList<QAbstractButton *> m_iconButtons;
    Label *m_message = nullptr;
    Button *m_cancel = nullptr;
    Button *m_submit = nullptr;
};

// Opens the space dialog, for a new space without `editing`; completes when it has closed.
QCoro::Task<void> showSpaceDialog(QPointer<QWidget> parent, AccountsCubit &accounts,
                                  std::optional<Space> editing);

} // namespace ostrel
