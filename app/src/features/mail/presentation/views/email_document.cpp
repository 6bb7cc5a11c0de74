/*
 * Assembles the page in one pass by appending to a single string, so order matters: the policy and
 * base styles sit in the head, ahead of the message. The image permission affects only the
 * policy's image and font sources.
 */
#include "features/mail/presentation/views/email_document.h"

namespace ostrel {

QString emailDocument(const QString &html, bool imagesAllowed)
{
    // When allowed, the policy reads "img-src data: https: http:"; otherwise "img-src data:",
    // which still shows inline images.
    const QString images = imagesAllowed ? QStringLiteral("data: https: http:") : QStringLiteral("data:");
    const QString fonts = imagesAllowed ? QStringLiteral("data: https:") : QStringLiteral("data:");
    QString document;
    document.reserve(html.size() + 1024);
    // Scripts and frames have no directive of their own, so they fall back to default-src 'none'.
    document += QStringLiteral("<!doctype html>\n"
                               "<html><head><meta charset=\"utf-8\">\n"
                               "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                               "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src ");
    document += images;
    document += QStringLiteral("; style-src 'unsafe-inline'; font-src ");
    document += fonts;
    // A form in a message must not post what the reader types anywhere, and a <base> must not
    // point the message's relative addresses at a sender's server.
    document += QStringLiteral("; form-action 'none'; base-uri 'none'");
    // The leading quote ends the policy attribute, so further directives must be appended before
    // it.
    document += QStringLiteral("\">\n"
                               "<base target=\"_blank\">\n"
                               "<style>\n"
                               "  html,body{margin:0;background:#fff;color:#1f1f1f}\n"
                               "  body{padding:16px;font:15px/1.45 -apple-system,BlinkMacSystemFont,\"Segoe UI\",Roboto,Helvetica,Arial,sans-serif;overflow-wrap:break-word}\n"
                               "  img{max-width:100%;height:auto}\n"
                               "  table{max-width:100%}\n"
                               "  a{color:#1a5fb4}\n"
                               "</style></head><body>");
    // Inserted unescaped; the message's own styles come later and win over equally specific ones
    // above.
    document += html;
    document += QStringLiteral("</body></html>");
    return document;
}

} // namespace ostrel
