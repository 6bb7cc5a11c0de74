#pragma once

namespace ostrel {

// The three recipient lists of a draft.
enum class RecipientKind { to, cc, bcc };

} // namespace ostrel
