#pragma once

#include "features/accounts/presentation/views/form_dialog.h"
#include "features/mail/domain/entities/mail_category.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>

#include <optional>

namespace ostrel {

class ColorSwatch;
class IconButton;
class TextField;

// Names a new tab or edits an own tab's name, icon and colour; gives the tab to save.
class TabDialog : public FormDialog
{
    Q_OBJECT
public:
    // Colour choices after "the space's colour", in order.
    static const QStringList &colors();
    // Icon keys offered for own tabs (never those of the built-in tabs), in order.
    static const QStringList &icons();

    explicit TabDialog(std::optional<MailCategory> editing, QWidget *parent = nullptr);

    [[nodiscard]] std::optional<MailCategory> result() const { return m_result; }
    void submit();

private:
    void _render();

    std::optional<MailCategory> m_editing;
    QString m_icon;
    std::optional<QString> m_color;
    std::optional<MailCategory> m_result;

    TextField *m_name = nullptr;
    ColorSwatch *m_spaceSwatch = nullptr;
    QList<ColorSwatch *> m_swatches;
    QList<IconButton *> m_iconButtons;
    Button *m_save = nullptr;
};

// Completes with the tab to save, or none when the dialog was cancelled.
QCoro::Task<std::optional<MailCategory>> showTabDialog(QPointer<QWidget> parent,
                                                       std::optional<MailCategory> editing);

} // namespace ostrel
