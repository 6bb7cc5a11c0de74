/*
 * Checks the plain value types of the mail domain: folder names and labels, address display,
 * attachment kind and size, the built-in tabs and the action names. The table-driven tests come in
 * pairs: QtTest runs the function ending in _data first to fill the rows, then calls its partner
 * once per row, where QFETCH reads the columns by name. The class holds no state, so the tests do
 * not depend on one another or on their order.
 */
#include "features/mail/domain/entities/address.h"
#include "features/mail/domain/entities/attachment.h"
#include "features/mail/domain/entities/folder.h"
#include "features/mail/domain/entities/mail_action.h"
#include "features/mail/domain/entities/mail_category.h"

#include <QTest>

using namespace ostrel;

class MailEntitiesTest : public QObject
{
    Q_OBJECT
private slots:
    // The [Gmail]/ prefix goes first, then one INBOX prefix with its dot or slash, so
    // "[Gmail]/INBOX.x" ends as "x". Both match only at the start and only in this exact case;
    // later separators stay, as in "Clientes/2024".
    void shortName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("gmail") << "[Gmail]/Todos os e-mails" << "Todos os e-mails";
        QTest::newRow("inbox dot") << "INBOX.Clientes" << "Clientes";
        QTest::newRow("inbox slash") << "INBOX/Clientes/2024" << "Clientes/2024";
        QTest::newRow("gmail then inbox") << "[Gmail]/INBOX.x" << "x";
        // No separator follows, so there is no prefix to strip and the name must not become empty.
        QTest::newRow("inbox alone") << "INBOX" << "INBOX";
        QTest::newRow("lower-case inbox") << "inbox.Clientes" << "inbox.Clientes";
        QTest::newRow("inbox in the middle") << "Old/INBOX.x" << "Old/INBOX.x";
        QTest::newRow("gmail prefix only") << "[Gmail]/" << "";
    }
    void shortName()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(Folder::_shortName(name), expected);
        // With the role other the label falls back to the short name, so one expected column
        // serves both checks.
        QCOMPARE((Folder{name, FolderRole::other}.label()), expected);
    }

    void labelsAndMain()
    {
        const QList<std::tuple<FolderRole, QString, bool>> rows = {
            {FolderRole::inbox, "Entrada", true},          {FolderRole::sent, "Enviados", true},
            {FolderRole::drafts, "Rascunhos", true},       {FolderRole::junk, "Spam", true},
            {FolderRole::trash, "Lixeira", true},          {FolderRole::archive, "Arquivo", true},
            {FolderRole::flagged, "Com estrela", true},    {FolderRole::all, "Todos os e-mails", false},
            {FolderRole::important, "Importante", false},  {FolderRole::other, "INBOX.Meu", false},
        };
        for (const auto &[role, label, main] : rows) {
            // All rows share the folder name "INBOX.Meu", so a label wrongly taken from the name
            // would show up as "Meu". Only the role other may give that.
            QCOMPARE((Folder{"INBOX.Meu", role}.label()), role == FolderRole::other ? "Meu" : label);
            QCOMPARE(isMain(role), main);
        }
    }

    void display()
    {
        QCOMPARE((Address{"Ana", "ana@x.com"}.display()), QStringLiteral("Ana"));
        QCOMPARE((Address{"", "ana@x.com"}.display()), QStringLiteral("ana@x.com"));
    }

    // Either the content type or the file extension is enough, both without regard to case: "x"
    // passes by its type alone, "FOTO.JPG" by its name alone.
    void isImage_data()
    {
        QTest::addColumn<QString>("filename");
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<bool>("expected");
        QTest::newRow("png type") << "x" << "image/png" << true;
        QTest::newRow("type in upper case") << "x" << "IMAGE/JPEG" << true;
        QTest::newRow("jpg type alias") << "x" << "image/jpg" << true;
        QTest::newRow("upper-case .JPG with binary type") << "FOTO.JPG" << "application/octet-stream" << true;
        QTest::newRow("webp name") << "a.webp" << "" << true;
        QTest::newRow("bmp name") << "a.bmp" << "" << true;
        // The type begins with "image/" and is still refused, so the answer cannot come from that
        // prefix alone.
        QTest::newRow("svg is not shown") << "a.svg" << "image/svg+xml" << false;
        QTest::newRow("tiff type") << "a.tif" << "image/tiff" << false;
        QTest::newRow("pdf") << "a.pdf" << "application/pdf" << false;
        QTest::newRow("extension only in the middle") << "a.png.exe" << "" << false;
    }
    void isImage()
    {
        QFETCH(QString, filename);
        QFETCH(QString, contentType);
        QFETCH(bool, expected);
        QCOMPARE((Attachment{0, filename, contentType}.isImage()), expected);
    }

    // Units step by 1024. KB is rounded to a whole number (1536 / 1024 = 1.5 gives 2), MB keeps
    // one decimal (1321206 / 1048576 = 1.26 gives 1.3).
    void sizeLabel_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << qint64(0) << "0 B";
        QTest::newRow("512") << qint64(512) << "512 B";
        QTest::newRow("1023") << qint64(1023) << "1023 B";
        QTest::newRow("1024") << qint64(1024) << "1 KB";
        QTest::newRow("1536 rounds up") << qint64(1536) << "2 KB";
        QTest::newRow("1535 rounds down") << qint64(1535) << "1 KB";
        // The unit is chosen before rounding: 1048575 is below 1 MiB, so it stays in KB and rounds
        // up to 1024.
        QTest::newRow("just below 1 MiB") << qint64(1048575) << "1024 KB";
        QTest::newRow("1 MiB") << qint64(1048576) << "1.0 MB";
        QTest::newRow("5.5 MiB") << qint64(5767168) << "5.5 MB";
        QTest::newRow("1.26 MiB") << qint64(1321206) << "1.3 MB";
        // MB is the largest unit, so the number simply keeps growing.
        QTest::newRow("1 GiB") << qint64(1073741824) << "1024.0 MB";
    }
    void sizeLabel()
    {
        QFETCH(qint64, size);
        QFETCH(QString, expected);
        QCOMPARE((Attachment{0, "a", "", size}.sizeLabel()), expected);
    }

    void builtinTabs()
    {
        const QList<MailCategory> &tabs = MailCategory::builtins();
        QCOMPARE(tabs.size(), 4);
        QCOMPARE(tabs.at(0), (MailCategory{"primary", "Principal", "inbox"}));
        QCOMPARE(tabs.at(1), (MailCategory{"promotions", "Promoções", "local_offer"}));
        QCOMPARE(tabs.at(2), (MailCategory{"social", "Social", "people"}));
        QCOMPARE(tabs.at(3), (MailCategory{"updates", "Atualizações", "info"}));
        for (const MailCategory &tab : tabs)
            QVERIFY(tab.builtin());
        // Being built in depends on the id, compared with its case: neither the name "Primary" nor
        // the id "Primary" counts as "primary".
        QVERIFY(!(MailCategory{"c1", "Primary"}.builtin()));
        QVERIFY(!(MailCategory{"Primary"}.builtin()));
    }

    void actions()
    {
        const QStringList wires{"read", "unread", "flag", "unflag", "archive", "trash", "spam", "move"};
        const QStringList labels{"Marcar como lida", "Marcar como não lida", "Dar estrela", "Tirar estrela",
                                 "Arquivar", "Excluir", "Denunciar spam", "Mover para"};
        // A failed QCOMPARE leaves the function, so the loop below never indexes past the end of a
        // shorter list.
        QCOMPARE(allMailActions().size(), wires.size());
        for (int i = 0; i < wires.size(); ++i) {
            QCOMPARE(wire(allMailActions().at(i)), wires.at(i));
            QCOMPARE(label(allMailActions().at(i)), labels.at(i));
        }
    }
};

QTEST_GUILESS_MAIN(MailEntitiesTest)
#include "test_mail_entities.moc"
