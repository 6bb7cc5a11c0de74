#pragma once

#include "../fake_mail_repository.h"
#include "core/theme/theme_host.h"
#include "core/views/snack_bar_host.h"
#include "features/mail/presentation/cubit/mailbox_cubit.h"
#include "features/mail/presentation/pages/mailbox_scope.h"
#include "support/await_task.h"

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

namespace ostrel::test {

// A snack bar clock that never fires, so a test reads the text at its leisure.
class StillTimer : public SnackBarHost::Timer
{
public:
    void start(int, std::function<void()>) override {}
    void stop() override {}
};

// One open mailbox behind the list views: the fake service, its holder and a themed window
// with a snack bar host, as the mailbox screen hands them down.
struct MailboxFixture
{
    FakeMailRepository repo;
    std::unique_ptr<MailboxCubit> cubit;
    std::unique_ptr<QWidget> window;
    SnackBarHost *snackBars = nullptr;
    MailboxScope scope;

    static inline const QString inbox = QStringLiteral("INBOX");

    explicit MailboxFixture(Appearance appearance = Appearance::light)
    {
        repo.folderList = {folder(inbox, FolderRole::inbox, 3, 0),
                           folder(QStringLiteral("Archive"), FolderRole::archive),
                           folder(QStringLiteral("Trash"), FolderRole::trash),
                           folder(QStringLiteral("Spam"), FolderRole::junk),
                           folder(QStringLiteral("Sent"), FolderRole::sent),
                           folder(QStringLiteral("Drafts"), FolderRole::drafts),
                           folder(QStringLiteral("[Gmail]/Starred"), FolderRole::flagged),
                           folder(QStringLiteral("[Gmail]/Important"), FolderRole::important),
                           folder(QStringLiteral("[Gmail]/All Mail"), FolderRole::all),
                           folder(QStringLiteral("Projetos"))};
        cubit = std::make_unique<MailboxCubit>(repo, false);
        window = std::make_unique<QWidget>();
        new ThemeHost(window.get(), ostrelTheme(appearance));
        auto *column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        snackBars = new SnackBarHost(window.get(), std::make_unique<StillTimer>());
        scope.mailbox = cubit.get();
        scope.repository = &repo;
        scope.snackBars = snackBars;
    }

    ~MailboxFixture()
    {
        window.reset();
        cubit->close();
    }

    // Rows in `folder`, newest first: sender "Remetente <uid>", subject "Assunto <uid>".
    void fill(const QString &name, qint64 from, qint64 to, bool seen = false)
    {
        QList<MessageSummary> rows;
        for (qint64 uid = from; uid >= to; --uid) {
            MessageSummary summary = row(uid, seen);
            summary.from = {Address{QStringLiteral("Remetente %1").arg(uid), QStringLiteral("r%1@exemplo.com").arg(uid)}};
            summary.date = QDateTime(QDate(2026, 3, 2), QTime(9, 30));
            rows.append(summary);
        }
        repo.lists[name] = rows;
    }

    void start() { awaitTask(cubit->start()); }

    void open(const QString &name)
    {
        for (const Folder &f : repo.folderList) {
            if (f.name == name)
                awaitTask(cubit->openFolder(f));
        }
    }

    // Puts a view in the window and shows it at the given size.
    void show(QWidget *view, QSize size)
    {
        window->layout()->addWidget(view);
        window->resize(size);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QApplication::setActiveWindow(window.get());
    }
};

} // namespace ostrel::test
