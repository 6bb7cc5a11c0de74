/*
 * Builds the contact search page and keeps it in step with the state of its ContactsCubit. Typed
 * text goes to queryChanged(), which waits before searching, and each state change comes back
 * through _render(), which sets the progress bar, the error label and the list. The list model
 * turns contacts into roles, and the delegate paints the rows from those roles. The signals must
 * be connected before the first search starts, and the destructor closes the cubit while the
 * page's members still exist.
 */
#include "features/contacts/presentation/pages/contacts_page.h"

#include "core/service_registry.h"
#include "core/async/detach.h"
#include "core/theme/theme.h"
#include "core/views/icon_button.h"
#include "core/views/label.h"
#include "core/views/linear_progress.h"
#include "core/views/navigator.h"
#include "core/views/text_field.h"
#include "features/contacts/domain/repositories/contacts_repository.h"
#include "features/contacts/presentation/cubit/contacts_cubit.h"

#include <QAbstractListModel>
#include <QHBoxLayout>
#include <QListView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace ostrel {

namespace {

// Starts above Qt::UserRole so that these values cannot clash with Qt's built-in roles.
enum Role { nameRole = Qt::UserRole + 1, subtitleRole, initialRole };

class ContactListModel : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;

    void setContacts(const QList<Contact> &contacts)
    {
        // A model reset discards the view's current index and other per-row state. The state
        // published when a search begins carries the old contacts, so this check leaves the list
        // untouched until different rows arrive.
        if (contacts == m_contacts)
            return;
        beginResetModel();
        m_contacts = contacts;
        endResetModel();
    }

    [[nodiscard]] int rowCount(const QModelIndex &parent) const override
    {
        // A flat list: rows exist only under the invalid root index, and a row has no children.
        return parent.isValid() ? 0 : int(m_contacts.size());
    }

    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_contacts.size())
            return {};
        const Contact &contact = m_contacts.at(index.row());
        switch (role) {
        case nameRole:
            return contact.nome;
        case subtitleRole:
            return ContactsPage::subtitleOf(contact.emails, contact.empresa);
        case initialRole:
            return contact.nome.isEmpty() ? QStringLiteral("?") : contact.nome.left(1).toUpper();
        case Qt::AccessibleTextRole:
        case Qt::DisplayRole:
            // An unnamed contact is announced by its addresses and company instead of a blank. The
            // delegate paints nameRole, so its title line stays empty in that case.
            return contact.nome.isEmpty() ? ContactsPage::subtitleOf(contact.emails, contact.empresa)
                                          : contact.nome;
        case Qt::AccessibleDescriptionRole:
            return QStringLiteral("contact-") + contact.id;
        default:
            return {};
        }
    }

private:
    QList<Contact> m_contacts;
};

// One contact: avatar with the initial, the name, and the addresses and company below.
class ContactDelegate : public QStyledItemDelegate
{
public:
    explicit ContactDelegate(QWidget *view) : QStyledItemDelegate(view), m_view(view) {}

    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        // The fixed height of 72 must agree with the offsets in paint() and with the uniform item
        // sizes set on the view.
        return {200, 72};
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const Theme &theme = Theme::of(m_view);
        // The view uses the same painter for other rows, so the pen, brush, font and render hint
        // changed here are put back at the end.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRect r = option.rect;
        if (option.state & QStyle::State_MouseOver)
            painter->fillRect(r, Theme::withAlpha(theme.colors.onSurface, Theme::hoverOpacity));
        // The added 1 makes up for QRect's integer centre: a row with top 0 and height 72 has its
        // centre at 35, so the circle spans 16 to 56 and leaves 16 pixels above and below.
        const QRectF avatar(r.left() + 16, r.center().y() - 20 + 1, 40, 40);
        painter->setPen(Qt::NoPen);
        painter->setBrush(theme.colors.primaryContainer);
        painter->drawEllipse(avatar);
        painter->setPen(theme.colors.onPrimaryContainer);
        painter->setFont(theme.font(TextStyle::titleMedium));
        painter->drawText(avatar, Qt::AlignCenter, index.data(initialRole).toString());

        const int left = int(avatar.right()) + 16;
        // Text runs from 16 pixels right of the avatar to 24 short of the row's right edge. For a
        // row at x 0 that is 400 wide, left is 72, right() is 399 and width is 303; longer text is
        // elided to fit.
        const int width = r.right() - 24 - left;
        const QFont title = theme.font(TextStyle::bodyLarge);
        const QFont subtitle = theme.font(TextStyle::bodyMedium);
        painter->setFont(title);
        painter->setPen(theme.colors.onSurface);
        painter->drawText(QRect(left, r.top() + 12, width, 24), Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(title).elidedText(index.data(nameRole).toString(), Qt::ElideRight, width));
        painter->setFont(subtitle);
        painter->setPen(theme.colors.onSurfaceVariant);
        painter->drawText(QRect(left, r.top() + 36, width, 22), Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(subtitle).elidedText(index.data(subtitleRole).toString(), Qt::ElideRight, width));
        painter->restore();
    }

private:
    QWidget *m_view;
};

} // namespace

QString ContactsPage::subtitleOf(const QStringList &emails, const QString &company)
{
    // Works on a copy, so adding the company leaves the caller's list unchanged. With neither
    // addresses nor company the result is empty.
    QStringList parts = emails;
    if (!company.isEmpty())
        parts << company;
    return parts.join(QStringLiteral(" · "));
}

ContactsPage::ContactsPage(const MailboxScope &scope, QWidget *parent)
    : QWidget(parent)
    , m_scope(scope)
{
    setObjectName(QStringLiteral("contacts-page"));
    setAccessibleName(QStringLiteral("Contatos"));
    // The page is the cubit's QObject parent and deletes it. The null timer makes the cubit create
    // the real one.
    m_cubit = new ContactsCubit(scope.app.services->get<ContactsRepository>(), nullptr, this);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *bar = new QWidget(this);
    bar->setFixedHeight(64);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 0, 16, 0);
    row->setSpacing(8);
    m_back = new IconButton(IconKind::arrowBack, QStringLiteral("Voltar"), bar);
    m_back->setObjectName(QStringLiteral("contacts-back"));
    row->addWidget(m_back);
    auto *title = new Label(QStringLiteral("Contatos"), TextStyle::titleLarge, Label::Tone::onSurface, bar);
    title->setObjectName(QStringLiteral("contacts-title"));
    row->addWidget(title, 1);
    column->addWidget(bar);

    auto *searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(16, 4, 16, 12);
    m_search = new TextField(TextField::Variant::outlined, this);
    m_search->setObjectName(QStringLiteral("contacts-search"));
    m_search->setAccessibleName(QStringLiteral("Buscar por nome ou e-mail"));
    m_search->lineEdit()->setObjectName(QStringLiteral("contacts-search-input"));
    m_search->lineEdit()->setAccessibleName(QStringLiteral("Buscar por nome ou e-mail"));
    m_search->setHint(QStringLiteral("Buscar por nome ou e-mail"));
    m_search->setLeadingIcon(IconKind::search);
    searchRow->addWidget(m_search);
    column->addLayout(searchRow);

    m_progress = new LinearProgress(this);
    m_progress->setObjectName(QStringLiteral("contacts-loading"));
    column->addWidget(m_progress);

    m_error = new Label(QString(), TextStyle::bodyLarge, Label::Tone::error, this);
    m_error->setObjectName(QStringLiteral("contacts-error"));
    m_error->setAlignment(Qt::AlignCenter);
    m_error->setWordWrap(true);
    column->addWidget(m_error, 1);

    m_list = new QListView(this);
    m_list->setObjectName(QStringLiteral("contacts-list"));
    m_list->setAccessibleName(QStringLiteral("Contatos"));
    m_list->setFrameShape(QFrame::NoFrame);
    // Sends mouse moves to the list even with no button pressed, which the hover highlight relies
    // on.
    m_list->setMouseTracking(true);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Lets the view measure one row and reuse the size, which holds because sizeHint() is
    // constant.
    m_list->setUniformItemSizes(true);
    // Leaves the viewport unfilled so that the surface colour from paintEvent() shows behind the
    // rows.
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setModel(new ContactListModel(m_list));
    m_list->setItemDelegate(new ContactDelegate(m_list));
    column->addWidget(m_list, 1);

    // Giving focus to the page puts it in the search input.
    setFocusProxy(m_search->lineEdit());
    connect(m_back, &QAbstractButton::clicked, this, [this] {
        // The scope's navigator comes first, with the one found from this widget as fallback. The
        // check on top() keeps a click from popping some other page that lies above this one.
        Navigator *navigator = m_scope.navigator ? m_scope.navigator.data() : Navigator::of(this);
        if (navigator && navigator->top() == this)
            navigator->pop();
    });
    connect(m_search, &TextField::textChanged, m_cubit, &ContactsCubit::queryChanged);
    connect(m_cubit, &CubitBase::changed, this, &ContactsPage::_render);
    // Applies the default state at once, hiding the progress bar and the error label before any
    // search has published.
    _render();
    // Called directly rather than through queryChanged(), so the first list does not wait for the
    // 300 ms debounce.
    detach(m_cubit->search(QString()), "contacts: first search");
}

ContactsPage::~ContactsPage()
{
    // Cancels a pending debounce and drops answers still on their way.
    m_cubit->close();
}

void ContactsPage::_render()
{
    const ContactsState &state = m_cubit->state();
    m_progress->setVisible(state.loading);
    m_error->setVisible(state.error.has_value());
    m_error->setText(state.error.value_or(QString()));
    // The error label and the list share the remaining space, and exactly one of them is visible
    // at a time.
    m_list->setVisible(!state.error.has_value());
    // The cast is unchecked: it holds only while the constructor installs a ContactListModel
    // directly, with no proxy model in between.
    static_cast<ContactListModel *>(m_list->model())->setContacts(state.contacts);
}

void ContactsPage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::of(this).colors.surface);
}

} // namespace ostrel
