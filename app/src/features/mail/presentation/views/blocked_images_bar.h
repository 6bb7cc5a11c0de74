#pragma once

#include <QString>
#include <QWidget>

#include <optional>

namespace ostrel {

class Button;
class Label;

// Tells how many remote images were left out of the message and lets the user show them once
// or always for the sender.
class BlockedImagesBar : public QWidget
{
    Q_OBJECT
public:
    // Without a sender there is no "always" button.
    BlockedImagesBar(qint64 count, const std::optional<QString> &sender, QWidget *parent = nullptr);

    // "1 imagem externa bloqueada…" or "N imagens externas bloqueadas…".
    [[nodiscard]] static QString sentence(qint64 count);

signals:
    void showImages();
    void trustSender(const QString &sender);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace ostrel
