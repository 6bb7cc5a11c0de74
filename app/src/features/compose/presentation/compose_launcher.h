#pragma once

class QWidget;

namespace ostrel {

struct Draft;
struct MailboxScope;

// The one way to start writing (new message, reply, forward, the tray's action). In a window
// at least `wideWidth` wide with a compose host at hand, the floating window opens (or, with
// one already open, comes back and is replaced only when nothing would be lost or the user
// agrees to discard it); otherwise the compose page is
// pushed with the sender filled in.
void startCompose(QWidget *context, const MailboxScope &scope, const Draft &draft);

namespace compose_launcher {
inline constexpr int wideWidth = 840;
inline constexpr const char *busyText = "Termine ou feche a mensagem que você está escrevendo.";
} // namespace compose_launcher

} // namespace ostrel
