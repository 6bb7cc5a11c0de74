#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

namespace ostrel {

class ComposeCubit;

// The sender row: "De" and the sending address, a drop-down of the space's mailboxes when the
// message may be sent from another one.
class FromField : public QWidget
{
    Q_OBJECT
public:
    FromField(ComposeCubit &cubit, QWidget *parent = nullptr);

    [[nodiscard]] QAbstractButton *value() const { return m_value; }

private:
    void _render();
    void _choose();

    QPointer<ComposeCubit> m_cubit;
    QAbstractButton *m_value = nullptr;
};

} // namespace ostrel
