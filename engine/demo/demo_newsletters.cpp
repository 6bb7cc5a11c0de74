/*
 * Builds two sample newsletters as complete messages, each with a plain-text body, an HTML body
 * and mailing-list headers. The caller supplies the recipient and the date, and the rest is fixed
 * text. The HTML is glued together from literals around small helpers that produce one repeated
 * piece each: a book cell, a feature column or a fare row. Those pieces are fragments, so the
 * surrounding literals must open and close the tables and rows they sit in. Nothing is shared
 * between the two messages except the bookkeeping of their headers, which follows the same
 * pattern.
 */
#include "engine/demo/demo_newsletters.h"

#include <array>
#include <string>

namespace ostrel::engine {

namespace {

// One book on offer. The pointers refer to string literals, so nothing is owned or freed. The
// texts go into the HTML without escaping, so a title with "&" or "<" has to be written as an
// entity.
struct Book
{
    const char *title;
    const char *author;
    const char *price;
    // Goes into a linear-gradient together with coverEnd, so any CSS colour works. The cover is
    // drawn by the style alone and needs no image file.
    const char *cover; // two colours of a CSS gradient
    const char *coverEnd;
};

// Returns a single half-width table cell with a complete inner table, and no row around it: the
// caller has to put two of these between "<tr>" and "</tr>". The title is used twice, once on the
// drawn cover and once as the heading below it.
std::string bookCell(const Book &book)
{
    // The explicit std::string makes the first + a string concatenation; two plain character
    // pointers can't be added.
    return std::string("<td width=\"50%\" valign=\"top\" style=\"padding:12px\">"
                       "<table width=\"100%\" cellpadding=\"0\" cellspacing=\"0\" style=\"border:1px solid #e6dccb;"
                       "border-radius:8px;background:#ffffff\"><tr><td style=\"padding:16px\">"
                       "<div style=\"height:150px;border-radius:4px;background:linear-gradient(135deg,")
           + book.cover + "," + book.coverEnd
           + ");color:#ffffff;font:bold 18px Georgia,serif;padding:18px;box-sizing:border-box\">" + book.title
           + "</div>"
             "<h3 style=\"margin:14px 0 4px;font:bold 16px Georgia,serif;color:#3b2f2f\">"
           + book.title + "</h3><p style=\"margin:0;color:#7a6a5a;font-size:13px\">" + book.author
           + "</p><p style=\"margin:10px 0 12px;font-size:18px;color:#b5432a;font-weight:bold\">" + book.price
           + "</p><a href=\"https://culturaviva.ostrel-demo.invalid/livro\" style=\"display:inline-block;background:#b5432a;"
             "color:#ffffff;text-decoration:none;padding:8px 16px;border-radius:16px;font-size:13px\">Comprar</a>"
             "</td></tr></table></td>";
}

} // namespace

// The plain-text and HTML bodies are separate texts that describe the same offer, so a change to
// one has to be made in the other by hand.
OutgoingMail DemoNewsletters::bookshop(const MailAddress &to, std::int64_t date)
{
    // Built once, on the first call, and shared by later ones, which is fine as it is constant.
    // The order decides the layout: the first two books form the top row, the last two the bottom
    // one.
    static const std::array<Book, 4> books = {{
        {"O Rio das Horas", "Clara Menezes", "R$ 54,90", "#1e5f74", "#133b5c"},
        {"Cartografia do Sal", "Ivo Bastos", "R$ 62,00", "#b5432a", "#6d2316"},
        {"Jardins de Inverno", "Lia Torres", "R$ 47,50", "#3d7a3a", "#1f4a1d"},
        {"A Última Estação", "Pedro Arantes", "R$ 39,90", "#6a4c93", "#3c2a57"},
    }};
    OutgoingMail m;
    m.from = {"Livraria Cultura Viva", "newsletter@culturaviva.com.br"};
    m.to = {to};
    m.subject = "Boletim da semana: quatro livros para o fim de ano";
    // Passed through unchanged: no clock is read here, so the same arguments give the same
    // message.
    m.date = date;
    // Repeats the titles, authors and prices of the array above. A reader without HTML sees this
    // text in place of the cells, so both lists must agree.
    m.text = "Livraria Cultura Viva - boletim da semana\n\n"
             "O Rio das Horas, de Clara Menezes - R$ 54,90\n"
             "Cartografia do Sal, de Ivo Bastos - R$ 62,00\n"
             "Jardins de Inverno, de Lia Torres - R$ 47,50\n"
             "A Última Estação, de Pedro Arantes - R$ 39,90\n\n"
             "Frete grátis acima de R$ 120.\n";
    // The layout is nested tables with inline styles, because many mail programs ignore style
    // sheets and modern layout rules. This piece ends with the table for the books still open,
    // ready for the rows added next.
    std::string html =
        "<html><body style=\"margin:0;background:#f4efe6;font-family:Helvetica,Arial,sans-serif\">"
        "<table width=\"100%\" cellpadding=\"0\" cellspacing=\"0\" style=\"background:#f4efe6\"><tr><td align=\"center\""
        " style=\"padding:24px 8px\">"
        "<table width=\"640\" cellpadding=\"0\" cellspacing=\"0\" style=\"max-width:640px;background:#fbf8f2\">"
        "<tr><td style=\"background:#3b2f2f;padding:28px 32px;color:#f4efe6\">"
        "<img src=\"https://imagens.ostrel-demo.invalid/culturaviva/marca.png\" width=\"120\" height=\"32\""
        " alt=\"Cultura Viva\" style=\"display:block;margin-bottom:10px\">"
        "<p style=\"margin:0;font-size:12px;letter-spacing:3px;text-transform:uppercase;color:#d9b99b\">Livraria Cultura Viva</p>"
        "<h1 style=\"margin:8px 0 0;font:bold 30px Georgia,serif\">Quatro livros para o fim de ano</h1></td></tr>"
        "<tr><td style=\"padding:24px 32px 8px;color:#3b2f2f;font-size:15px;line-height:1.5\">"
        "<p style=\"margin:0\">Olá, Joana! Nossos livreiros escolheram os lançamentos que mais conversaram com a gente "
        "nesta semana. Frete grátis acima de <b>R$ 120</b>.</p></td></tr>"
        "<tr><td style=\"padding:8px 20px\"><table width=\"100%\" cellpadding=\"0\" cellspacing=\"0\">";
    // Takes two books per row: with four, i is 0 and then 2, giving two rows. The number of books
    // must stay even, as books[i + 1] is read without a check.
    for (std::size_t i = 0; i < books.size(); i += 2)
        html += "<tr>" + bookCell(books[i]) + bookCell(books[i + 1]) + "</tr>";
    // Starts by closing the book table left open above, and ends by closing the outer ones. The
    // image and link hosts end in ".invalid", a reserved name that never resolves, so opening the
    // message can't load anything from them. The last image, one pixel in size, has the shape of
    // those used to notice that a mail was opened.
    html += "</table></td></tr>"
            "<tr><td style=\"padding:8px 32px 24px\"><table width=\"100%\" cellpadding=\"0\" cellspacing=\"0\""
            " style=\"background:#e9dfcf;border-radius:8px\"><tr><td style=\"padding:18px 20px;color:#3b2f2f\">"
            "<h2 style=\"margin:0 0 6px;font:bold 18px Georgia,serif\">Clube de leitura de dezembro</h2>"
            "<p style=\"margin:0;font-size:14px\">Quinta-feira, 19h, na loja da Rua Augusta. Leitura do mês: "
            "<i>Cartografia do Sal</i>.</p></td></tr></table></td></tr>"
            "<tr><td style=\"background:#3b2f2f;padding:18px 32px;color:#bfae9c;font-size:11px;line-height:1.6\">"
            "Livraria Cultura Viva · Rua Augusta, 1200 · São Paulo<br>"
            "Você recebe este boletim porque se cadastrou na loja. "
            "<a href=\"https://descadastro.ostrel-demo.invalid/cultura\" style=\"color:#d9b99b\">Descadastrar</a>"
            "<img src=\"https://rastreio.ostrel-demo.invalid/cultura.gif\" width=\"1\" height=\"1\" alt=\"\">"
            "</td></tr></table></td></tr></table></body></html>";
    // Moved, as the string isn't used again and needn't be copied.
    m.html = std::move(html);
    // The header holds the same link as the unsubscribe text in the body, in the angle brackets
    // that List-Unsubscribe requires. "Precedence: bulk" is the customary mark of a mass mailing,
    // which many automatic responders leave unanswered.
    m.extraHeaders = {{"List-Unsubscribe", "<https://descadastro.ostrel-demo.invalid/cultura>"}, {"Precedence", "bulk"}};
    return m;
}

// Same parts as the bookshop message, but the HTML is built in one expression, with two local
// helpers for the repeated pieces.
OutgoingMail DemoNewsletters::travel(const MailAddress &to, std::int64_t date)
{
    OutgoingMail m;
    m.from = {"Viaje Já", "ofertas@viajeja.com.br"};
    m.to = {to};
    m.subject = "Dezembro na Viaje Já: praias, serras e tarifas da semana";
    m.date = date;
    // Lists routes and prices without the travel dates, which appear just in the HTML table. The
    // four prices are written again there, so they have to be changed in both places.
    m.text = "Viaje Já - novidades de dezembro\n\n"
             "Tarifas da semana (ida e volta, por pessoa):\n"
             "São Paulo - Salvador: R$ 689\nSão Paulo - Recife: R$ 742\n"
             "Rio de Janeiro - Florianópolis: R$ 398\nBelo Horizonte - Porto Seguro: R$ 515\n";
    // One of three columns in a row, each a third of the width. The colour fills the thin bar
    // above the heading and, like the texts, is inserted unescaped.
    auto feature = [](const char *colour, const char *title, const char *text) {
        return std::string("<td width=\"33%\" valign=\"top\" style=\"padding:10px\">"
                           "<div style=\"height:6px;border-radius:3px;background:")
               + colour + "\"></div><h3 style=\"margin:12px 0 6px;font-size:16px;color:#0d3b66\">" + title
               + "</h3><p style=\"margin:0;font-size:13px;color:#4a5a6a;line-height:1.5\">" + text + "</p></td>";
    };
    // One table row with three cells, in the order of the header row: route, dates, price. The
    // caller states the shading, and the calls below alternate false and true; a fare inserted in
    // the middle means flipping the flags after it to keep the stripes.
    auto fare = [](const char *route, const char *dates, const char *price, bool shaded) {
        return std::string("<tr style=\"background:") + (shaded ? "#f2f7fb" : "#ffffff")
               + "\"><td style=\"padding:10px 12px;border-bottom:1px solid #dde6ee\">" + route
               + "</td><td style=\"padding:10px 12px;border-bottom:1px solid #dde6ee;color:#4a5a6a\">" + dates
               + "</td><td align=\"right\" style=\"padding:10px 12px;border-bottom:1px solid #dde6ee;font-weight:bold;"
                 "color:#ee6c4d\">"
               + price + "</td></tr>";
    };
    // The pieces are joined left to right, so the order of the calls is the order on the page:
    // banner, three features, fare table, button, footer. The literal before the first feature
    // opens the row that the one after the third closes, and the literal with the column headings
    // opens the table that the fares fill.
    m.html = std::string("<html><body style=\"margin:0;background:#e8f1f8;font-family:Helvetica,Arial,sans-serif\">"
                         "<table width=\"100%\" cellpadding=\"0\" cellspacing=\"0\"><tr><td align=\"center\" style=\"padding:24px 8px\">"
                         "<table width=\"640\" cellpadding=\"0\" cellspacing=\"0\" style=\"max-width:640px;background:#ffffff;"
                         "border-radius:10px;overflow:hidden\">"
                         "<tr><td style=\"background:linear-gradient(120deg,#0d3b66,#1b98e0);padding:30px 32px;color:#ffffff\">"
                         "<p style=\"margin:0;font-size:13px;font-weight:bold;color:#faf0ca\">VIAJE JÁ · DEZEMBRO</p>"
                         "<h1 style=\"margin:8px 0 6px;font-size:28px\">Praias, serras e as tarifas da semana</h1>"
                         "<p style=\"margin:0;font-size:15px;color:#d6ecfa\">Tudo o que você precisa para as férias, "
                         "numa mensagem só.</p></td></tr>"
                         "<tr><td><img src=\"https://imagens.ostrel-demo.invalid/viajeja/dezembro-praia.jpg\" width=\"640\""
                         " height=\"260\" alt=\"Praia ao pôr do sol\" style=\"display:block;width:100%;height:auto\"></td></tr>"
                         "<tr><td style=\"padding:18px 22px 6px\"><table width=\"100%\" cellpadding=\"0\" cellspacing=\"0\"><tr>")
             + feature("#1b98e0", "Litoral", "Pacotes com hotel pé na areia em Porto Seguro, Maragogi e Jericoacoara.")
             + feature("#f4d35e", "Serra", "Chalés com lareira em Campos do Jordão e Gramado, com café da manhã.")
             + feature("#ee6c4d", "Última hora", "Saídas nos próximos 15 dias com até 35% de desconto.")
             + "</tr></table></td></tr>"
               "<tr><td style=\"padding:14px 32px 8px\"><h2 style=\"margin:0 0 10px;font-size:18px;color:#0d3b66\">"
               "Tarifas da semana</h2>"
               "<table width=\"100%\" cellpadding=\"0\" cellspacing=\"0\" style=\"font-size:14px;color:#1f2d3a;"
               "border:1px solid #dde6ee;border-radius:6px\">"
               "<tr style=\"background:#0d3b66;color:#ffffff\"><th align=\"left\" style=\"padding:10px 12px\">Trecho</th>"
               "<th align=\"left\" style=\"padding:10px 12px\">Datas</th><th align=\"right\" style=\"padding:10px 12px\">"
               "Ida e volta</th></tr>"
             + fare("São Paulo → Salvador", "10 a 17/01", "R$ 689", false)
             + fare("São Paulo → Recife", "12 a 19/01", "R$ 742", true)
             + fare("Rio de Janeiro → Florianópolis", "08 a 13/01", "R$ 398", false)
             + fare("Belo Horizonte → Porto Seguro", "15 a 22/01", "R$ 515", true)
             + "</table></td></tr>"
               "<tr><td align=\"center\" style=\"padding:18px 32px 26px\">"
               "<a href=\"https://viajeja.ostrel-demo.invalid/ofertas\" style=\"display:inline-block;background:#ee6c4d;"
               "color:#ffffff;font-weight:bold;text-decoration:none;padding:12px 28px;border-radius:24px\">"
               "Ver todas as ofertas</a></td></tr>"
               "<tr><td style=\"background:#f2f7fb;padding:16px 32px;font-size:11px;color:#6b7b8b;line-height:1.6\">"
               "Preços por pessoa, sujeitos a disponibilidade. "
               "<a href=\"https://descadastro.ostrel-demo.invalid/viajeja\" style=\"color:#1b98e0\">Descadastrar</a>"
               "<img src=\"https://rastreio.ostrel-demo.invalid/viajeja.gif\" width=\"1\" height=\"1\" alt=\"\"></td></tr>"
               "</table></td></tr></table></body></html>";
    // The link is again the one behind the body's unsubscribe text, so a change of address touches
    // both.
    m.extraHeaders = {{"List-Unsubscribe", "<https://descadastro.ostrel-demo.invalid/viajeja>"}, {"Precedence", "bulk"}};
    return m;
}

} // namespace ostrel::engine
