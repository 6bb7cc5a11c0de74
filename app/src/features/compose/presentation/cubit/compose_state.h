#pragma once

#include "features/compose/domain/entities/draft.h"
#include "features/compose/domain/entities/recipient_kind.h"

#include <QString>

#include <map>
#include <optional>

namespace ostrel {

enum class ComposeStatus { editing, sending, sent };

// One message being written, with what the form needs around the draft.
struct ComposeState
{
    Draft draft;
    // Text typed in a recipient field and not yet turned into addresses.
    std::map<RecipientKind, QString> pending;
    bool showCcBcc = false; // never goes back to false
    ComposeStatus status = ComposeStatus::editing;
    std::optional<QString> error;
    bool unauthorized = false; // the service rejected the session while sending

    [[nodiscard]] static ComposeState initial(Draft draft);

    bool operator==(const ComposeState &) const = default;
};

} // namespace ostrel
