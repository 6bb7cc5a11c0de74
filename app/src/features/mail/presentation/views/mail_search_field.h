#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

namespace ostrel {

class IconButton;
class MailboxCubit;
class TextField;

// The search box of the mailbox screen: pressing Enter searches the open folder; the filters
// menu inserts the filter words the service understands. Ending the search elsewhere (close
// button, another folder or tab, refresh) empties the box.
class MailSearchField : public QWidget
{
    Q_OBJECT
public:
    explicit MailSearchField(MailboxCubit &cubit, QWidget *parent = nullptr);

    [[nodiscard]] TextField *field() const { return m_field; }
    [[nodiscard]] IconButton *filtersButton() const { return m_filters; }
    // Focuses the box with its text selected, for Ctrl+F and "/".
    void focusSearch();
    // Appends a filter's words, a space apart from what is typed, and focuses the box. The
    // search itself waits for Enter.
    void _addFilter(const QString &text);
    void openFilters();

    [[nodiscard]] QSize sizeHint() const override;

private:
    void _submit();
    void _follow();

    QPointer<MailboxCubit> m_cubit;
    TextField *m_field = nullptr;
    IconButton *m_filters = nullptr;
    std::optional<QString> m_query;
};

} // namespace ostrel
