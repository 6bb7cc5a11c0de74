/*
 * Turns the argument list and the server setting into one LaunchOptions, collecting everything in
 * a single pass and choosing the server only afterwards, so the order of different options does
 * not matter. Arguments it does not recognise are skipped, and a repeated --server or link
 * replaces the earlier one.
 */
#include "launch_options.h"

#include "app/ostrel_mail_app.h"

namespace ostrel {

LaunchOptions LaunchOptions::parse(const QStringList &arguments, const QString &serverSetting)
{
    LaunchOptions options;
    std::optional<QString> server;
    QString missing;
    const QString serverOption = QStringLiteral("--server");
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        if (argument == QLatin1String("--hidden")) {
            options.hidden = true;
        } else if (argument == serverOption) {
            if (i + 1 < arguments.size())
                server = arguments[++i];
            else
                missing = QStringLiteral("Falta o endereço do servidor depois de --server.");
        } else if (argument.startsWith(serverOption + u'=')) {
            // The extra 1 skips the equals sign. "--server=" gives an empty but present value,
            // which still goes to the check instead of falling back to the setting.
            server = argument.mid(serverOption.size() + 1);
        } else if (argument.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive)) {
            options.link = argument;
        }
    }
    if (!missing.isEmpty()) {
        options.server.error = missing;
    } else if (server) {
        options.server = ServerAddress::check(*server);
    } else if (!serverSetting.trimmed().isEmpty()) {
        options.server = ServerAddress::check(serverSetting);
        if (!options.server.accepted())
            options.server.error.prepend(QLatin1String(serverVariable) + QStringLiteral(": "));
    } else {
        options.server.url = apiBaseUrl();
    }
    return options;
}

} // namespace ostrel
