#pragma once

#include "core/views/icons.h"
#include "features/mail/domain/entities/folder.h"
#include "features/mail/presentation/pages/mailbox_scope.h"

#include <QHash>
#include <QWidget>

#include <optional>

class QScrollArea;
class QVariantAnimation;
class QVBoxLayout;

namespace ostrel {

class FolderMenuItem;
class SpaceSwitcher;

// The navigation column of the mailbox screen: the space switcher, "Escrever", the folders
// (main ones always, the rest behind "Mais") and the entries for contacts, inbox tabs,
// accounts and signing out. Beside the list it is 256 px wide when pinned and 72 px when not,
// animating between the two; in the drawer it is always expanded.
class FolderMenu : public QWidget
{
    Q_OBJECT
public:
    static constexpr int expandedWidth = 256;
    static constexpr int collapsedWidth = 72;
    // Labels appear only once the menu has this much room.
    static constexpr int labelWidth = 240;

    FolderMenu(const MailboxScope &scope, bool inDrawer, QWidget *parent = nullptr);

    [[nodiscard]] bool isExpanded() const;
    [[nodiscard]] bool isLabelled() const { return m_labelled; }
    [[nodiscard]] bool showMore() const { return m_showMore; }
    // Whether the folders behind "Mais" are listed.
    [[nodiscard]] bool moreShown() const;

signals:
    void composeRequested();
    void contactsRequested();
    void accountsRequested();
    // In the drawer, before every action but signing out.
    void closeDrawerRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void _onStateChanged();
    void _followPin(bool animated);
    void _render();
    FolderMenuItem *_addItem(QVBoxLayout *rows, const QString &id, IconKind icon, const QString &label,
                             qint64 count, bool selected);
    void _act(const std::function<void()> &action, bool closesDrawer = true);
    void _toggleMore();
    [[nodiscard]] bool _hasAccount() const;

    MailboxScope m_scope;
    bool m_inDrawer;
    bool m_showMore = false;
    bool m_labelled = false;
    std::optional<bool> m_pinned;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_rows = nullptr;
    SpaceSwitcher *m_switcher = nullptr;
    QVariantAnimation *m_width = nullptr;
    QHash<QString, bool> m_wasSelected;
    struct Shown
    {
        QList<Folder> folders;
        std::optional<QString> open;
        bool labelled = false;
        bool moreShown = false;
        bool tabsOff = false;
        bool account = false;
        bool operator==(const Shown &) const = default;
    };
    std::optional<Shown> m_shown;
};

// The icon of a folder in the menu, by its role.
[[nodiscard]] IconKind folderIcon(FolderRole role);

} // namespace ostrel
