#pragma once

#include "core/views/icons.h"

#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace ostrel {

// A Material text field: outlined or filled (or the pill-shaped search style), optionally
// dense, with a floating label, a hint, an error text, a character counter, a leading icon, a
// widget at the end (for example an icon button) and password hiding. Focus goes to the line
// edit inside.
class TextField : public QWidget
{
    Q_OBJECT
public:
    enum class Variant { outlined, filled, search };

    explicit TextField(Variant variant = Variant::outlined, QWidget *parent = nullptr);

    void setLabel(const QString &label);
    [[nodiscard]] QString label() const { return m_label; }
    void setHint(const QString &hint);
    void setDense(bool dense);
    void setErrorText(std::optional<QString> error);
    [[nodiscard]] std::optional<QString> errorText() const { return m_error; }
    void setHelperText(const QString &helper);
    // Limits the text and shows "count/max" below the field.
    void setMaxLength(int maxLength);
    // "count/max" as shown below the field; empty without a limit.
    [[nodiscard]] QString counterText() const;
    void setLeadingIcon(std::optional<IconKind> icon);
    // Places `widget` at the end of the field; the field takes ownership.
    void setTrailing(QWidget *widget);
    [[nodiscard]] QWidget *trailing() const { return m_trailing; }
    void setObscured(bool obscured);
    [[nodiscard]] bool isObscured() const;

    [[nodiscard]] QString text() const { return m_edit->text(); }
    void setText(const QString &text) { m_edit->setText(text); }
    [[nodiscard]] QLineEdit *lineEdit() const { return m_edit; }

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

signals:
    void textChanged(const QString &text);
    // Enter was pressed in the field.
    void submitted();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    [[nodiscard]] int _top() const;
    [[nodiscard]] int _boxHeight() const;
    [[nodiscard]] bool _hasSupportingRow() const;
    [[nodiscard]] bool _labelFloats() const;
    void _layout();
    void _applyColors();

    Variant m_variant;
    QLineEdit *m_edit = nullptr;
    QPointer<QWidget> m_trailing;
    QString m_label;
    QString m_hint;
    QString m_helper;
    std::optional<QString> m_error;
    std::optional<IconKind> m_leading;
    int m_maxLength = 0;
    bool m_dense = false;
};

} // namespace ostrel
