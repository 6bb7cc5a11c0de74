#pragma once

#include "core/views/button.h"

#include <QDialog>
#include <QPointer>

class QHBoxLayout;
class QVBoxLayout;

namespace ostrel {

class Label;

// A Material modal dialog over its window (which is dimmed meanwhile): a title, the content
// and a row of actions at the end. Escape rejects.
class Dialog : public QDialog
{
    Q_OBJECT
public:
    explicit Dialog(const QString &title, QWidget *parent = nullptr);

    void setContent(QWidget *content);
    [[nodiscard]] QVBoxLayout *contentLayout() const { return m_content; }
    // Adds an action button at the end of the actions row.
    Button *addAction(const QString &text, Button::Variant variant = Button::Variant::text);
    void setTitle(const QString &title);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void done(int result) override;

private:
    Label *m_title = nullptr;
    QVBoxLayout *m_content = nullptr;
    QHBoxLayout *m_actions = nullptr;
    QPointer<QWidget> m_scrim;
};

} // namespace ostrel
