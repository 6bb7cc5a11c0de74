// ostrel-test: screenshots
// ostrel-test: no-asan
// ostrel-test: xvfb
// The list pane as the mailbox screen stacks it (toolbar, banner, rows), wide and narrow, in the
// light and dark themes, with realistic rows: read and unread, starred, checked, selected and
// one under the pointer.
#include "mailbox_fixture.h"

#include "features/mail/presentation/views/list_toolbar.h"
#include "features/mail/presentation/views/message_list.h"
#include "features/mail/presentation/views/message_list_model.h"
#include "features/mail/presentation/views/select_all_banner.h"
#include "support/screenshot.h"

#include <QListView>

using namespace ostrel;
using namespace ostrel::test;

namespace {

// Builds twelve rows whose uids count down from 500, so the row at index i has uid 500 - i. The
// test below picks rows both by index and by uid, so adding or moving a sample changes which one
// ends up starred, checked or selected.
QList<MessageSummary> realisticRows()
{
    struct Sample
    {
        const char *name;
        const char *email;
        const char *subject;
    };
    // One sample has no sender name and another has no subject, so the pane also has to draw rows
    // with those fields empty.
    const Sample samples[] = {
        {"Joana Araújo", "joana@exemplo.com.br", "Relatório trimestral: números de vendas e próximos passos"},
        {"Loja Exemplo", "ofertas@loja.exemplo", "Só hoje: frete grátis em toda a loja"},
        {"", "noreply@banco.exemplo", "Sua fatura de março já está disponível"},
        {"Carlos Mendes", "carlos@exemplo.com", "Re: reunião de planejamento na quinta"},
        {"Equipe Ostrel", "equipe@ostrel.test", "Bem-vindo ao Ostrel Mail"},
        {"Marina Costa", "marina@exemplo.org", ""},
        {"Agenda", "agenda@exemplo.com", "Lembrete: consulta amanhã às 9h"},
        {"Pedro Lima", "pedro@exemplo.com", "Fotos da viagem para Ouro Preto"},
        {"GitHub", "noreply@github.com", "[ostrel/mail] Pull request #42 aprovado"},
        {"Ana Souza", "ana@exemplo.com", "Convite: aniversário da Bia no sábado"},
        {"Rede Social", "avisos@rede.exemplo", "Você tem 3 novas conexões"},
        {"Financeiro", "financeiro@empresa.exemplo", "Reembolso aprovado"},
    };
    QList<MessageSummary> rows;
    qint64 uid = 500;
    int i = 0;
    for (const Sample &sample : samples) {
        MessageSummary row;
        row.uid = uid--;
        row.from = {Address{QString::fromUtf8(sample.name), QString::fromUtf8(sample.email)}};
        row.subject = QString::fromUtf8(sample.subject);
        // Each row is a day older than the one before, and the hour cycles from 8 to 16: index 9
        // falls on 3 March at 08:15, the last row on 1 March.
        row.date = QDateTime(QDate(2026, 3, 12).addDays(-i), QTime(8 + i % 9, 15));
        // Indexes 0, 3, 6 and 9 are unread. With stars on 1 and 6, there is one starred row that
        // is read and one that is not.
        row.seen = i % 3 != 0;
        row.flagged = i == 1 || i == 6;
        rows.append(row);
        ++i;
    }
    return rows;
}

} // namespace

class MessageListScreenshots : public QObject
{
    Q_OBJECT

private slots:
    // The tags end up in the screenshot names, so two rows with the same tag would share a name.
    void listPane_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("wide");
        QTest::newRow("wide-light") << false << true;
        QTest::newRow("wide-dark") << true << true;
        QTest::newRow("narrow-light") << false << false;
        QTest::newRow("narrow-dark") << true << false;
    }
    void listPane()
    {
        QFETCH(bool, dark);
        QFETCH(bool, wide);
        MailboxFixture f(dark ? Appearance::dark : Appearance::light);
        // The rows go in before start(), and the selection below needs at least five of them in
        // the cubit's state.
        f.repo.lists[f.inbox] = realisticRows();
        f.start();
        auto *pane = new QWidget;
        auto *column = new QVBoxLayout(pane);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto *toolbar = new ListToolbar(f.scope, pane);
        auto *banner = new SelectAllBanner(f.scope, pane);
        auto *list = new MessageList(f.scope, pane);
        // The three views are told the layout one by one; missing one would mix paged and unpaged
        // parts in one picture.
        toolbar->setPaged(wide);
        banner->setPaged(wide);
        list->setPaged(wide);
        column->addWidget(toolbar);
        column->addWidget(banner);
        column->addWidget(list, 1);
        f.show(pane, wide ? QSize(1100, 640) : QSize(420, 760));

        // Index 4 is uid 496, which is not checked in either layout, so the selected look and the
        // checked look appear on different rows.
        f.cubit->select(f.cubit->state().messages.at(4));
        if (wide) {
            f.cubit->setChecked({499, 497});
            // visualRect() answers in viewport coordinates, so the move is sent to the viewport
            // and not to the view. Index 7 is neither checked nor selected, which leaves the hover
            // look on its own.
            const QRect row = list->view()->visualRect(list->model()->index(7));
            QWidget *viewport = list->view()->viewport();
            const QPointF at(row.center().x() - 150, row.center().y());
            QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                             Qt::NoModifier);
            QApplication::sendEvent(viewport, &move);
        } else {
            f.cubit->setChecked({499});
        }
        // Lets the updates queued by the state changes and the mouse move run before the window is
        // captured.
        QCoreApplication::processEvents();
        const QString name = QStringLiteral("message-list-") + QString::fromLatin1(QTest::currentDataTag());
        QVERIFY(!saveScreenshot(f.window.get(), name).isEmpty());
    }
};

QTEST_MAIN(MessageListScreenshots)
#include "test_message_list_screenshots.moc"
