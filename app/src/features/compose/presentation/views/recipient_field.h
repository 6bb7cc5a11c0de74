#pragma once

#include "features/compose/domain/entities/recipient_kind.h"
#include "features/compose/presentation/views/suggestion_list.h"
#include "features/mail/domain/entities/address.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

class QLineEdit;

namespace ostrel {

class Chip;
class ComposeCubit;
class FlowLayout;
class Label;

// One recipient list of the message ("Para", "Cc" or "Cco"): a chip per address, then the
// input where addresses are typed or pasted, with suggestions from the contacts.
class RecipientField : public QWidget
{
    Q_OBJECT
public:
    static constexpr int labelWidth = 44;
    static constexpr int rowHeight = 40;
    // Above and below the chips.
    static constexpr int flowMargin = 4;
    static constexpr int minInputWidth = 96;

    RecipientField(ComposeCubit &cubit, RecipientKind kind, const QString &label,
                   QWidget *trailing = nullptr, QWidget *parent = nullptr);
    ~RecipientField() override;

    [[nodiscard]] QLineEdit *input() const { return m_input; }
    [[nodiscard]] SuggestionList *suggestionList() const { return m_suggestions; }
    [[nodiscard]] QList<Chip *> chips() const { return m_chips; }
    [[nodiscard]] static QString kindName(RecipientKind kind);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _render();
    void _renderChips(const QList<Address> &addresses);
    void _sync();
    void _commit();
    void _edited(const QString &text);
    void _fitInput();
    QCoro::Task<void> _suggest(QString query);
    void _take(const Address &address);

    QPointer<ComposeCubit> m_cubit;
    RecipientKind m_kind;
    QWidget *m_area = nullptr;
    FlowLayout *m_flow = nullptr;
    QLineEdit *m_input = nullptr;
    QPointer<SuggestionList> m_suggestions;
    QList<Chip *> m_chips;
    QList<Address> m_shown;
    QString m_lastPending;
};

} // namespace ostrel
