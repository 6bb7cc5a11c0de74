#pragma once

#include "features/mail/domain/entities/message_summary.h"
#include "core/views/drawer.h"
#include "features/mail/presentation/pages/mailbox_scope.h"
#include "features/mail/presentation/views/category_tabs.h"
#include "features/mail/presentation/views/mail_search_field.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QShortcut;

namespace ostrel {

class Divider;
class ExtendedFab;
class FolderMenu;
class ListToolbar;
class MailboxTitleBar;
class MessageList;
class PasswordBanner;
class SelectAllBanner;

// A loaded mailbox: title bar, folder menu, list pane and the open message, laid out for the
// window's width (narrow, in place, beside), with the password banner and the compose window
// above them.
class MailboxView : public QWidget
{
    Q_OBJECT
public:
    enum class Layout { narrow, inPlace, beside };

    static constexpr int wideWidth = 840;
    static constexpr int extraWideWidth = 1100;
    static constexpr int besideListWidth = 440;

    [[nodiscard]] static Layout layoutFor(int width, bool readingPaneOn);

    MailboxView(const MailboxScope &scope, QString mailbox, QWidget *parent = nullptr);
    ~MailboxView() override;

    [[nodiscard]] Layout layoutMode() const { return m_layout; }
    [[nodiscard]] const MailboxScope &scope() const { return m_scope; }
    [[nodiscard]] MailboxTitleBar *titleBar() const { return m_titleBar; }
    [[nodiscard]] MessageList *messageList() const { return m_list; }
    [[nodiscard]] MailSearchField *searchField() const { return m_search; }
    [[nodiscard]] FolderMenu *sideMenu() const { return m_sideMenu; }
    [[nodiscard]] Drawer *drawer() const { return m_drawer; }
    [[nodiscard]] QWidget *readingWidget() const { return m_reading; }

    // The "open message" action of a row clicked outside check mode.
    void openMessage(MessageSummary row);

signals:
    void composeRequested();
    void updatePasswordRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _buildShortcuts();
    void _follow();
    void _relayout();
    void _placeOverlays();
    void _syncReading();
    void _syncTabsBar();
    void _syncSearchField();
    void _openDrawer();
    void _narrowSelectionRule();
    [[nodiscard]] bool _isTopmost() const;
    [[nodiscard]] bool _typing() const;
    // Whether the window's shortcuts must leave the keys to what has the focus: an editor, a
    // chip, the content of an HTML message, or anything over or beside this view (the compose
    // window, the image viewer).
    [[nodiscard]] bool _stepAside() const;
    void _updateShortcuts();
    void _trashShortcut();
    void _push(QWidget *page);
    void _pushContacts();
    void _pushAccounts();
    void _customizeTabs();

    MailboxScope m_scope;
    QString m_mailbox;
    Layout m_layout = Layout::inPlace;
    QList<QPointer<QShortcut>> m_shortcuts;
    bool m_laidOut = false;

    MailboxTitleBar *m_titleBar = nullptr;
    QWidget *m_body = nullptr;
    QWidget *m_mainRow = nullptr;
    FolderMenu *m_sideMenu = nullptr;
    Divider *m_sideDivider = nullptr;
    QWidget *m_listPane = nullptr;
    QWidget *m_narrowSearchSlot = nullptr;
    ListToolbar *m_toolbar = nullptr;
    SelectAllBanner *m_selectAll = nullptr;
    QWidget *m_tabsSlot = nullptr;
    QPointer<CategoryTabs> m_tabs;
    MessageList *m_list = nullptr;
    Divider *m_readingDivider = nullptr;
    QWidget *m_readingHost = nullptr;
    QPointer<QWidget> m_reading;
    QString m_readingKey;
    QPointer<MailSearchField> m_search;
    bool m_searchWide = true;
    PasswordBanner *m_banner = nullptr;
    ExtendedFab *m_fab = nullptr;
    QPointer<Drawer> m_drawer;
    QWidget *m_composeWindow = nullptr;
    bool m_clearScheduled = false;
};

} // namespace ostrel
