/*
 * Fills a database with one demo account: its spaces, linked mailboxes, contacts, tab rules and
 * folders of mail made from fixed templates. The whole account goes into a single transaction, and
 * an optional mass of extra inbox mail follows in batches that commit separately. The message
 * makers share one random generator, one clock that runs backwards and one sequence number, so the
 * order of the calls decides what is written. Adding or removing a single draw changes the mail
 * generated after it. Dates hang on the current hour, so they move with the time of seeding while
 * the random seed stays fixed.
 */
#include "engine/demo/demo_seeder.h"

#include "engine/auth/token_codec.h"
#include "engine/demo/demo_files.h"
#include "engine/demo/demo_newsletters.h"
#include "engine/demo/demo_picture.h"
#include "engine/http/api_error.h"
#include "engine/mail/message_builder.h"
#include "engine/store/account_store.h"
#include "engine/store/contact_store.h"
#include "engine/store/mail_store.h"
#include "engine/store/store.h"
#include "engine/store/tab_store.h"

#include <algorithm>
#include <array>
#include <vector>

namespace ostrel::engine {

namespace {

// Deterministic across compilers and platforms (std distributions are not).
class Rng
{
public:
    explicit Rng(std::uint64_t seed)
        : m_state(seed)
    {
    }
    // The SplitMix64 step: the state only advances by a constant and the mixing works on a copy,
    // so any seed will do, 0 included. Unsigned overflow wraps and is part of the method.
    std::uint64_t next()
    {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // n must be positive, since 0 would divide by zero. The result lies in [0, n); the modulo
    // favours small values slightly, which is negligible for the small n used here.
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
    // Takes one draw whatever the percentage: 0 is never true and 100 always is, as below(100)
    // gives 0 to 99.
    bool chance(int percent) { return below(100) < percent; }
    // The vector must not be empty. The reference points into it, so it must outlive the use of
    // the result.
    template <typename T>
    const T &pick(const std::vector<T> &v) { return v[static_cast<std::size_t>(below(static_cast<int>(v.size())))]; }

private:
    std::uint64_t m_state;
};

// An empty company means none; the work mail then leaves that line out of the signature.
struct Person
{
    std::string name;
    std::string email;
    std::string company;
};

struct Template
{
    std::string subject;
    std::string body;
};

// The order matters: the work inbox draws its senders from the first four entries, and the archive
// walks the list by index. Entries on the server's own domain also get a mailbox in seed(). The
// list is built on the first call and lives until exit, so references to its entries stay valid.
const std::vector<Person> &people()
{
    static const std::vector<Person> list = {
        {"Ana Lima", "ana.lima@ostrel.test", "Estúdio Aurora"},
        {"Carlos Souza", "carlos.souza@ostrel.test", "Padaria Pão de Mel"},
        {"Beatriz Rocha", "beatriz.rocha@ostrel.test", ""},
        {"João Pereira", "joao.pereira@exemplo.com.br", "Pereira & Filhos Contabilidade"},
        {"Mariana Costa", "mariana.costa@exemplo.com.br", ""},
        {"Luís Ferreira", "luis.ferreira@exemplo.com.br", "Escola Estadual Monteiro Lobato"},
        {"Fernanda Alves", "fernanda.alves@exemplo.com.br", "Clínica Sorriso"},
        {"Rafael Gonçalves", "rafael.goncalves@exemplo.com.br", ""},
        {"Patrícia Nogueira", "patricia.nogueira@exemplo.com.br", "Imobiliária Casa Certa"},
        {"Thiago Martins", "thiago.martins@exemplo.com.br", ""},
    };
    return list;
}

// Subjects double as keys: personal() attaches the photo when one equals "Fotos da viagem" and a
// PDF when one starts with "Documentos" or "Orçamento". Rewording these here without changing the
// tests there silently drops the attachment.
const std::vector<Template> &personalTemplates()
{
    static const std::vector<Template> list = {
        {"Almoço no domingo?", "Oi! Vamos almoçar juntos no domingo? Pensei naquele restaurante de comida mineira perto da praça.\n\nMe avisa se der certo pra você.\n\nBeijos"},
        {"Fotos da viagem", "Olha só as fotos que tirei na viagem para Paraty! Mando as outras depois.\n\nAbraço"},
        {"Re: Aniversário da Clara", "Combinado! Eu levo o bolo e você cuida dos salgadinhos. A festa começa às 16h.\n\nAté lá!"},
        {"Indicação de dentista", "Oi, tudo bem? Você tinha me pedido uma indicação de dentista. A Dra. Fernanda é ótima, atende na Clínica Sorriso.\n\nAbraços"},
        {"Livro que comentei", "Terminei de ler \"Torto Arado\" e adorei. Posso te emprestar no fim de semana.\n\nBeijo"},
        {"Reunião do condomínio", "Pessoal, a reunião do condomínio foi remarcada para quinta-feira às 19h30, no salão de festas.\n\nPauta: reforma da fachada e troca do portão."},
        {"Receita do pão de queijo", "Como prometido, aqui vai a receita:\n\n- 500 g de polvilho azedo\n- 250 ml de leite\n- 125 ml de óleo\n- 2 ovos\n- 200 g de queijo meia cura ralado\n\nForno a 180 °C por uns 30 minutos."},
        {"Carona amanhã", "Consigo te dar carona amanhã cedo, passo aí às 7h15. Pode ser?"},
        {"Orçamento da reforma", "Segue o orçamento da reforma da cozinha que o pedreiro mandou. Dá uma olhada e me diz o que acha.\n\nAbs"},
        {"Trilha no sábado", "Vamos fazer a trilha da Pedra Grande no sábado? A previsão é de sol. Saímos às 6h."},
        {"Parabéns!", "Feliz aniversário! Muita saúde, paz e alegria. Vamos comemorar quando você voltar de viagem.\n\nCom carinho"},
        {"Documentos para o imposto de renda", "Oi, separei os informes de rendimento e os recibos médicos. Te mando o PDF em anexo.\n\nAbraço"},
    };
    return list;
}

// The work inbox loop looks at the start of the subject to choose attachments: "Proposta" and
// "Nota" get the PDF, "Ajustes" the logo.
const std::vector<Template> &workTemplates()
{
    static const std::vector<Template> list = {
        {"Cronograma do projeto", "Bom dia! Segue o cronograma atualizado do projeto da identidade visual. A entrega da primeira versão ficou para sexta.\n\nAtenciosamente"},
        {"Proposta comercial", "Olá, tudo bem? Conforme conversamos, envio a proposta comercial em anexo. Fico à disposição para dúvidas.\n\nAtt."},
        {"Pauta da reunião de segunda", "Pessoal, pauta da reunião de segunda-feira:\n\n1. Fechamento do mês\n2. Novos clientes\n3. Férias da equipe\n\nAté lá."},
        {"Nota fiscal de novembro", "Segue a nota fiscal referente aos serviços de novembro. O vencimento é dia 10.\n\nObrigado!"},
        {"Ajustes no layout", "Oi! Recebi o layout e achei ótimo. Só peço dois ajustes: aumentar o logotipo no cabeçalho e trocar a cor do botão para verde.\n\nValeu!"},
        {"Férias coletivas", "Informamos que teremos férias coletivas de 22 de dezembro a 5 de janeiro. Bom descanso a todos!"},
    };
    return list;
}

struct Sender
{
    std::string name;
    std::string email;
};

// The .invalid top-level domain is reserved and never resolves, so the remote-image filter has
// real-looking references to act on while no server can be contacted through them.
std::string remoteImage(int n)
{
    return "https://imagens.ostrel-demo.invalid/campanha/" + std::to_string(n) + ".png";
}

} // namespace

// Works once per database: a second call ends in the 409 below. Both checks come before the
// transaction opens, so a refused call has written nothing through it. The result carries the
// password in plain text, as a generated one is not returned anywhere else.
DemoSeeder::Result DemoSeeder::seed(Store &store, const std::optional<std::string> &password, int bulkMessages)
{
    // Zero is valid and skips the bulk part; the upper limit itself is still accepted.
    if (bulkMessages < 0 || bulkMessages > kMaxBulkMessages)
        throw ApiError(400, "Número de mensagens fora do limite.");
    Result result;
    result.email = kEmail;
    // Only an absent value leads to a generated password; a string that is present is used as it
    // is, even when empty.
    result.password = password ? *password : TokenCodec::randomPassword(14);
    AccountStore accounts(store);
    if (accounts.accountId(kEmail))
        throw ApiError(409, "A conta demo já existe neste banco de dados.");

    Store::Transaction tx(store);
    const std::int64_t account = accounts.createAccount(kEmail, result.password);
    // Dereferenced without a check: it relies on createAccount having made a mailbox at the
    // account's own address.
    const std::int64_t primaryMailbox = *store.mailboxId(kEmail);

    // Spaces: the account's own "Pessoal" plus two more.
    const std::int64_t work = accounts.createSpaceRow(
        account, "Trabalho", "#1E88E5", "work",
        {{"mode", "schedule"}, {"days", {1, 2, 3, 4, 5}}, {"start", "08:00"}, {"end", "18:00"}, {"tabs", "primary"}, {"silent", false}});
    const std::int64_t family = accounts.createSpaceRow(account, "Família", "#43A047", "home",
                                                        {{"mode", "always"}, {"tabs", "all"}, {"silent", true}});
    // The random passwords of these two mailboxes are not kept or returned. The demo user reaches
    // them through the links to the account below, one per space.
    const std::int64_t workMailbox = accounts.createMailbox("trabalho.demo@ostrel.test", TokenCodec::randomPassword());
    const std::int64_t familyMailbox = accounts.createMailbox("familia.prado@ostrel.test", TokenCodec::randomPassword());
    accounts.linkDirect(account, workMailbox, work);
    accounts.linkDirect(account, familyMailbox, family);
    // People on this server that the demo can write to.
    for (const auto &p : people())
        if (p.email.ends_with("@ostrel.test"))
            accounts.createMailbox(p.email, TokenCodec::randomPassword());

    MailStore mail(store);
    TabStore tabs(store);
    ContactStore contacts(store);
    for (const auto &p : people())
        contacts.remember(account, p.name, p.email, p.company);

    // An own tab for bills, with its rules.
    nlohmann::json tabList = tabs.tabs(primaryMailbox);
    tabList.push_back({{"name", "Contas"}, {"icon", "receipt_long"}, {"color", "#8E24AA"}, {"hidden", false}});
    const nlohmann::json saved = tabs.saveTabs(primaryMailbox, tabList);
    // The pushed entry has no id, so it is taken from the reply. This assumes that saveTabs keeps
    // the order, with the new tab last.
    const std::string billsTab = saved["tabs"].back()["id"].get<std::string>();
    // These two senders must match the ones update() uses for the card bill and the internet bill;
    // changing an address there means changing its rule here.
    tabs.setRule(primaryMailbox, "@bancoaurora.com.br", billsTab);
    tabs.setRule(primaryMailbox, "conta@vivofacil.com.br", billsTab);

    const auto trips = mail.createFolder(primaryMailbox, "Viagens", "");
    const auto receipts = mail.createFolder(primaryMailbox, "Recibos", "");

    Rng rng(20240611);
    // Integer division cuts the time down to the full hour: 7384 seconds become 2 * 3600 = 7200.
    // Runs within the same hour therefore start from the same base.
    const std::int64_t base = Store::now() / 3600 * 3600;
    std::int64_t clock = base;
    // Moves the shared clock back by a random number of minutes, both limits included: (40, 420)
    // adds below(381), 0 to 380, to 40. Successive calls yield ever older dates, so loops that use
    // it write newest first, and a folder that should start from the present has to set the clock
    // back to base.
    auto older = [&](int minMinutes, int maxMinutes) {
        clock -= 60LL * (minMinutes + rng.below(maxMinutes - minMinutes + 1));
        return clock;
    };
    const std::string pdfBill = DemoFiles::pdf("Fatura Banco Aurora", "Valor: R$ 1.248,90 - Vencimento: dia 15");
    const std::string pdfDoc = DemoFiles::pdf("Documento", "Arquivo de exemplo da conta demo Ostrel");
    // Pictures worth opening in the image viewer: a photo-sized landscape as JPEG, a dusk one as
    // PNG (the size of a screen capture), and a logo.
    const std::string jpegPhoto = DemoFiles::jpeg(DemoPicture::landscape(1600, 1067, DemoPicture::Light::day, 7), 90);
    const std::string pngChart = DemoFiles::png(DemoPicture::landscape(1280, 800, DemoPicture::Light::dusk, 21, 0));
    const std::string pngLogo = DemoFiles::png(DemoPicture::emblem(256));

    int seq = 0;
    // Everything the seeder stores passes through here, so ids are unique within a run and the
    // count is complete. The demo itself writes 362 messages, so the first bulk message gets
    // number 363. The mail is taken by value because the id is stamped on it.
    auto file = [&](const FolderRef &folder, OutgoingMail m, bool seen, bool flagged) {
        m.messageId = "demo-" + std::to_string(++seq) + "@ostrel.test";
        mail.insert(folder, MessageBuilder::build(m, true), seen, flagged);
        ++result.messages;
    };
    const MailAddress me{"Joana Prado", kEmail};

    auto personal = [&](const Person &p, std::int64_t date) {
        const Template &t = rng.pick(personalTemplates());
        OutgoingMail m;
        m.from = {p.name, p.email};
        m.to = {me};
        m.subject = t.subject;
        // Signs with the first name: "Ana Lima" becomes "Ana". A name without a space stays whole,
        // because find() then returns npos and substr() takes everything.
        m.text = t.body + "\n\n" + p.name.substr(0, p.name.find(' '));
        m.date = date;
        if (t.subject == "Fotos da viagem")
            m.attachments.push_back({"paraty.jpg", "image/jpeg", jpegPhoto, false, ""});
        if (t.subject.starts_with("Documentos") || t.subject.starts_with("Orçamento"))
            m.attachments.push_back({"documento.pdf", "application/pdf", pdfDoc, false, ""});
        return m;
    };
    const std::vector<Sender> shops = {{"Lojas Aurora", "ofertas@lojasaurora.com.br"},
                                       {"Livraria Cultura Viva", "newsletter@culturaviva.com.br"},
                                       {"Mercado Bom Preço", "promocoes@bompreco.com.br"},
                                       {"Viaje Já", "ofertas@viajeja.com.br"}};
    const std::vector<std::string> deals = {"Só hoje: até 50% de desconto em eletrônicos",
                                            "Frete grátis para todo o Brasil neste fim de semana",
                                            "Lançamentos da semana selecionados para você",
                                            "Black Friday antecipada: aproveite!",
                                            "Passagens para o Nordeste a partir de R$ 299",
                                            "Cupom de R$ 30 na sua próxima compra"};
    // Takes three draws: shop, deal and picture number. Shop and deal are independent, so any shop
    // can send any deal.
    auto promotion = [&](std::int64_t date) {
        const Sender &s = rng.pick(shops);
        const std::string deal = rng.pick(deals);
        OutgoingMail m;
        m.from = {s.name, s.email};
        m.to = {me};
        m.subject = deal;
        m.date = date;
        // The offsets 100 and 200 keep the three pictures of a mail distinct: 0 to 19 for the
        // banner, 100 to 119 and 200 to 219 for the products. Junk mail uses numbers from 900.
        const int img = rng.below(20);
        m.text = deal + "\n\nConfira as ofertas no nosso site.\n\nPara deixar de receber, clique em descadastrar.";
        // The shop name and the deal go into the markup unescaped, so entries in those lists must
        // stay free of quotes, angle brackets and ampersands.
        m.html = "<html><body style=\"font-family:Arial,sans-serif;background:#f5f5f5\">"
                 "<table width=\"600\" align=\"center\" style=\"background:#ffffff\"><tr><td>"
                 "<img src=\"" + remoteImage(img) + "\" width=\"600\" height=\"200\" alt=\"" + s.name + "\">"
                 "<h1 style=\"color:#E0A526\">" + deal + "</h1>"
                 "<p>Olá, Joana! Separamos ofertas especiais para você.</p>"
                 "<p><img src=\"" + remoteImage(img + 100) + "\" width=\"280\" alt=\"Produto em destaque\">"
                 "<img src=\"" + remoteImage(img + 200) + "\" width=\"280\" alt=\"Outro produto\"></p>"
                 "<p style=\"font-size:11px;color:#888\">Você recebeu este e-mail porque se cadastrou em nosso site. "
                 "<a href=\"https://descadastro.ostrel-demo.invalid/\">Descadastrar</a></p>"
                 "<img src=\"https://rastreio.ostrel-demo.invalid/pixel.gif\" width=\"1\" height=\"1\" alt=\"\">"
                 "</td></tr></table></body></html>";
        // The headers that real mailing lists send, so that these mails can be told from personal
        // ones by more than their text.
        m.extraHeaders = {{"List-Unsubscribe", "<https://descadastro.ostrel-demo.invalid/>"}, {"Precedence", "bulk"}};
        return m;
    };
    const std::vector<std::pair<Sender, std::vector<std::string>>> socials = {
        {{"LinkedIn", "notificacoes@linkedin.com"},
         {"Você apareceu em 12 pesquisas esta semana", "Rafael Gonçalves quer se conectar com você", "Novas vagas para designer em São Paulo"}},
        {{"Instagram", "no-reply@instagram.com"},
         {"mariana.costa começou a seguir você", "Você tem 3 novas notificações", "beatriz.rocha publicou uma foto"}},
        {{"Strava", "no-reply@strava.com"}, {"Thiago curtiu sua corrida matinal", "Seu resumo semanal chegou"}},
    };
    auto social = [&](std::int64_t date) {
        // First the network, then one of its subjects, so networks are equally likely whatever the
        // length of their lists: a Strava subject comes up one time in six, a LinkedIn one in
        // nine.
        const auto &[s, subjects] = socials[static_cast<std::size_t>(rng.below(static_cast<int>(socials.size())))];
        OutgoingMail m;
        m.from = {s.name, s.email};
        m.to = {me};
        m.subject = rng.pick(subjects);
        m.text = m.subject + ".\n\nAbra o aplicativo para ver mais.";
        m.date = date;
        m.extraHeaders = {{"List-Unsubscribe", "<https://descadastro.ostrel-demo.invalid/social>"}};
        return m;
    };
    auto update = [&](std::int64_t date) {
        OutgoingMail m;
        m.to = {me};
        m.date = date;
        // below(4) yields 0 to 3, so default is simply the fourth kind and all four are equally
        // likely.
        switch (rng.below(4)) {
        case 0:
            m.from = {"Banco Aurora", "fatura@bancoaurora.com.br"};
            m.subject = "Sua fatura do cartão chegou";
            // The amount and due day repeat what pdfBill was built with above; change them
            // together or mail and attachment disagree.
            m.text = "Olá, Joana.\n\nA fatura do seu cartão Banco Aurora está disponível. Valor: R$ 1.248,90. "
                     "Vencimento: dia 15.\n\nO PDF da fatura segue em anexo.";
            m.attachments.push_back({"fatura.pdf", "application/pdf", pdfBill, false, ""});
            break;
        case 1:
            m.from = {"Correios", "rastreamento@correios.com.br"};
            m.subject = "Seu objeto saiu para entrega";
            m.text = "O objeto BR123456789BR saiu para entrega ao destinatário. Acompanhe pelo site dos Correios.";
            break;
        case 2:
            m.from = {"Vivo Fácil", "conta@vivofacil.com.br"};
            m.subject = "Conta de internet disponível";
            m.text = "Sua conta de internet de R$ 119,90 está disponível. Pague até o dia 20 e evite juros.";
            break;
        default:
            m.from = {"GitHub", "noreply@github.com"};
            m.subject = "[ostrel/site] Nova issue: corrigir rodapé";
            m.text = "Uma nova issue foi aberta no repositório ostrel/site: corrigir o rodapé na versão móvel.";
            m.attachments.push_back({"captura.png", "image/png", pngChart, false, ""});
            break;
        }
        return m;
    };

    // Inbox of the personal mailbox: newest first, the newest part mostly unread.
    const auto inbox = *mail.folderByRole(primaryMailbox, "inbox");
    for (int i = 0; i < 200; ++i) {
        const std::int64_t date = older(40, 420);
        const int kind = rng.below(100);
        // The limits are cumulative: 45% personal, 25% promotions, 15% social and 15% updates, so
        // a kind of 69 is still a promotion. Only the chosen maker runs, and only its draws are
        // used up.
        OutgoingMail m = kind < 45   ? personal(people()[static_cast<std::size_t>(rng.below(static_cast<int>(people().size())))], date)
                         : kind < 70 ? promotion(date)
                         : kind < 85 ? social(date)
                                     : update(date);
        if (i == 3) // one mail with a logo shown inline and a photo attached
            m.attachments = {{"logo.png", "image/png", pngLogo, false, ""}, {"foto.jpg", "image/jpeg", jpegPhoto, false, ""}};
        // Two newsletters with a real layout near the top, in place of what was drawn there.
        if (i == 2)
            m = DemoNewsletters::bookshop(me, date);
        // The generated mail is replaced after its draws were made, so putting a newsletter here
        // does not shift the random sequence for the mails that follow.
        if (i == 9)
            m = DemoNewsletters::travel(me, date);
        // The newest 25 are always unread and take no draw, because && stops early; after that
        // about one in ten is.
        const bool seen = i >= 25 && !rng.chance(10);
        file(inbox, std::move(m), seen, rng.chance(8));
    }

    // Sent, archive, junk, trash and own folders.
    clock = base;
    const auto sent = *mail.folderByRole(primaryMailbox, "sent");
    for (int i = 0; i < 30; ++i) {
        const Person &p = people()[static_cast<std::size_t>(rng.below(static_cast<int>(people().size())))];
        const Template &t = rng.pick(personalTemplates());
        OutgoingMail m;
        m.from = me;
        m.to = {{p.name, p.email}};
        m.subject = "Re: " + t.subject;
        m.text = "Oi, " + p.name.substr(0, p.name.find(' ')) + "!\n\nCombinado, obrigada pelo retorno.\n\nJoana";
        m.date = older(120, 900);
        file(sent, std::move(m), true, false);
    }
    // The clock is not set back here: archived mail continues from the oldest sent mail, at least
    // 30 * 120 minutes, or 60 hours, before base.
    const auto archive = *mail.folderByRole(primaryMailbox, "archive");
    // Walking the people by index instead of drawing them gives each of the ten exactly three
    // archived mails.
    for (int i = 0; i < 30; ++i)
        file(archive, personal(people()[static_cast<std::size_t>(i) % people().size()], older(300, 1500)), true, rng.chance(10));
    const auto junk = *mail.folderByRole(primaryMailbox, "junk");
    const std::vector<std::string> spam = {"Você ganhou um iPhone! Resgate agora", "Empréstimo aprovado sem consulta",
                                           "Sua conta será bloqueada: confirme seus dados", "Renda extra de R$ 5.000 por semana"};
    clock = base;
    for (int i = 0; i < 8; ++i) {
        OutgoingMail m;
        // The index makes each junk sender distinct, while the four subjects are used twice each.
        m.from = {"Promoções Imperdíveis", "premio" + std::to_string(i) + "@golpe.ostrel-demo.invalid"};
        m.to = {me};
        m.subject = spam[static_cast<std::size_t>(i) % spam.size()];
        m.text = "Clique no link e informe seus dados para receber.";
        m.html = "<p><img src=\"" + remoteImage(900 + i) + "\"></p><p>" + m.subject + "</p>";
        m.date = older(200, 2000);
        file(junk, std::move(m), rng.chance(50), false);
    }
    const auto trash = *mail.folderByRole(primaryMailbox, "trash");
    clock = base;
    for (int i = 0; i < 10; ++i)
        file(trash, promotion(older(300, 2000)), true, false);
    clock = base;
    for (int i = 0; i < 8; ++i) {
        OutgoingMail m;
        m.from = {"Viaje Já", "reservas@viajeja.com.br"};
        m.to = {me};
        m.subject = "Confirmação de reserva #" + std::to_string(48210 + i * 37);
        m.text = "Sua reserva está confirmada. Apresente este e-mail no check-in.";
        // Built per message, unlike the shared PDFs, because it shows the booking number; the
        // subject must therefore be set before this line.
        m.attachments.push_back({"voucher.pdf", "application/pdf", DemoFiles::pdf("Voucher", m.subject), false, ""});
        m.date = older(1440, 6000);
        file(trips, std::move(m), true, i == 0);
    }
    clock = base;
    for (int i = 0; i < 8; ++i) {
        OutgoingMail m = update(older(1440, 5000));
        file(receipts, std::move(m), true, false);
    }

    // The work and family mailboxes.
    clock = base;
    const auto workInbox = *mail.folderByRole(workMailbox, "inbox");
    const MailAddress workMe{"Joana Prado", "trabalho.demo@ostrel.test"};
    for (int i = 0; i < 40; ++i) {
        // The literal 4 means the first four people and has to stay within the length of that
        // list.
        const Person &p = people()[static_cast<std::size_t>(rng.below(4))];
        const Template &t = rng.pick(workTemplates());
        OutgoingMail m;
        m.from = {p.name, p.email};
        m.to = {workMe};
        // Both branches name the vector type because a conditional expression cannot take bare
        // braces.
        m.cc = rng.chance(30) ? std::vector<MailAddress>{{"Ana Lima", "ana.lima@ostrel.test"}} : std::vector<MailAddress>{};
        m.subject = t.subject;
        // The parentheses are needed: + binds tighter than ?:, so without them the condition would
        // swallow the whole text before it.
        m.text = t.body + "\n\n" + p.name + (p.company.empty() ? "" : "\n" + p.company);
        m.date = older(60, 700);
        if (t.subject.starts_with("Proposta") || t.subject.starts_with("Nota"))
            m.attachments.push_back({"proposta.pdf", "application/pdf", pdfDoc, false, ""});
        if (t.subject.starts_with("Ajustes"))
            m.attachments.push_back({"layout.png", "image/png", pngLogo, false, ""});
        // The first six stay unread, then about 15% do.
        file(workInbox, std::move(m), i >= 6 && !rng.chance(15), rng.chance(10));
    }
    const auto workSent = *mail.folderByRole(workMailbox, "sent");
    clock = base;
    for (int i = 0; i < 8; ++i) {
        OutgoingMail m;
        m.from = workMe;
        m.to = {{"Ana Lima", "ana.lima@ostrel.test"}};
        m.subject = "Re: " + rng.pick(workTemplates()).subject;
        m.text = "Ana, recebido. Vou ajustar e te devolvo até amanhã.\n\nJoana";
        m.date = older(200, 900);
        file(workSent, std::move(m), true, false);
    }
    clock = base;
    const auto familyInbox = *mail.folderByRole(familyMailbox, "inbox");
    const std::vector<Person> relatives = {{"Helena Prado", "helena.prado@exemplo.com.br", ""},
                                           {"José Prado", "jose.prado@exemplo.com.br", ""},
                                           {"Clara Prado", "clara.prado@exemplo.com.br", ""}};
    for (int i = 0; i < 20; ++i) {
        OutgoingMail m = personal(relatives[static_cast<std::size_t>(i) % relatives.size()], older(180, 1800));
        // Replaces the recipient that personal() set, since this mail belongs to the shared family
        // address.
        m.to = {{"Família Prado", "familia.prado@ostrel.test"}};
        file(familyInbox, std::move(m), i >= 4, rng.chance(10));
    }
    // The relatives are not in people(), so the contact loop near the top did not cover them.
    for (const auto &r : relatives)
        contacts.remember(account, r.name, r.email);

    // Must come before the bulk part, where each batch opens a transaction of its own on the same
    // store.
    tx.commit();

    // The bulk for benchmarks: same kinds of mail, older than the demo's, in batches so a large
    // mailbox neither sits in one huge transaction nor pays for one commit per message.
    constexpr int kBatch = 2000;
    // Starts 60 days, or 86,400 minutes, before base. The longest run above is the inbox with at
    // most 200 * 420 = 84,000 minutes, so bulk mail is older than all of the demo's; raising those
    // numbers needs a new check.
    clock = base - 60LL * 24 * 3600;
    // The inner loop advances the counter, so there is no step here: 4500 messages go in as 2000,
    // 2000 and 500. If a batch throws, the account and the earlier batches are already committed,
    // and calling seed() again then ends in the 409.
    for (int done = 0; done < bulkMessages;) {
        Store::Transaction batch(store);
        for (const int end = std::min(bulkMessages, done + kBatch); done < end; ++done) {
            const std::int64_t date = older(1, 30);
            const int kind = rng.below(100);
            OutgoingMail m = kind < 45   ? personal(people()[static_cast<std::size_t>(rng.below(static_cast<int>(people().size())))], date)
                             : kind < 70 ? promotion(date)
                             : kind < 85 ? social(date)
                                         : update(date);
            // Dropped to keep a large benchmark mailbox from storing the same pictures and PDFs
            // thousands of times.
            m.attachments.clear();
            file(inbox, std::move(m), !rng.chance(5), rng.chance(3));
        }
        batch.commit();
    }
    return result;
}

} // namespace ostrel::engine
