#pragma once

#include <QWidget>

#include <optional>

namespace ostrel {

// A round avatar with the initial of a name (or address) on a container colour; a given
// colour (a space's) replaces the theme's.
class Avatar : public QWidget
{
    Q_OBJECT
public:
    explicit Avatar(const QString &name, int size = 40, QWidget *parent = nullptr);

    void setName(const QString &name);
    void setColor(std::optional<QColor> color);
    [[nodiscard]] QString initial() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_name;
    int m_size;
    std::optional<QColor> m_color;
};

} // namespace ostrel
