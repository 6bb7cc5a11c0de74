#pragma once

namespace ostrel {

// What a draft is.
enum class ComposeMode { newMessage, reply, replyAll, forward };

} // namespace ostrel
