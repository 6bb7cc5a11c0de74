#pragma once

#include "features/mail/domain/entities/category_count.h"
#include "features/mail/domain/entities/mail_category.h"
#include "features/mail/presentation/pages/mailbox_scope.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QWidget>

#include <optional>

class QScrollArea;
class QVariantAnimation;

namespace ostrel {

class CategoryTab;
class IconButton;

// The inbox tabs bar: one tab per visible category with its icon, name and unseen count, the
// open one underlined in its colour. Tabs that fit share the width equally; otherwise the row
// scrolls sideways with faded edges and keeps the open tab in view. The menu at the right end
// leads to the tab settings or switches the tabs off.
class CategoryTabs : public QWidget
{
    Q_OBJECT
public:
    static constexpr int barHeight = 48;
    // Width of an unselected tab while the row scrolls.
    static constexpr int scrolledTabCap = 112;

    explicit CategoryTabs(const MailboxScope &scope, QWidget *parent = nullptr);

    [[nodiscard]] bool isScrolling() const { return m_scrolling; }
    [[nodiscard]] bool fadeLeft() const { return m_fadeLeft; }
    [[nodiscard]] bool fadeRight() const { return m_fadeRight; }
    [[nodiscard]] int scrollOffset() const;
    void setScrollOffset(int offset);
    [[nodiscard]] int maxScrollOffset() const;
    // The tab of a category id, while shown.
    [[nodiscard]] CategoryTab *tab(const QString &id) const { return m_tabs.value(id); }
    // Natural width of a tab: its name at weight 600, its icon and paddings, and room for the
    // count when there is one.
    [[nodiscard]] int naturalWidth(const MailCategory &category, qint64 count) const;

signals:
    // "Personalizar abas" was chosen.
    void customizeRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _render();
    void _layoutTabs();
    void _updateFades();
    void _reveal(bool animate);
    void _openMenu();
    [[nodiscard]] qint64 _count(const QString &id) const;

    MailboxScope m_scope;
    QScrollArea *m_area = nullptr;
    QWidget *m_strip = nullptr;
    QWidget *m_fades = nullptr;
    IconButton *m_menu = nullptr;
    QHash<QString, CategoryTab *> m_tabs;
    QList<MailCategory> m_shownTabs;
    QMap<QString, CategoryCount> m_counts;
    std::optional<QString> m_selectedId;
    bool m_scrolling = false;
    bool m_fadeLeft = false;
    bool m_fadeRight = false;
    bool m_revealedOnce = false;
    QVariantAnimation *m_scroll = nullptr;
};

} // namespace ostrel
