#pragma once

#include "engine/http/api_context.h"
#include "engine/http/api_request.h"
#include "engine/http/api_response.h"
#include "engine/store/account_store.h"

namespace ostrel::engine {

// Sending: builds the message, files the sender's copy and delivers to local mailboxes, all or
// nothing.
class SendApi
{
public:
    explicit SendApi(ApiContext &context);
    ApiResponse send(ApiRequest &request, const Session &session);

    static constexpr std::size_t kMaxAttachmentBytes = 25u * 1024 * 1024;
    // To, Cc and Bcc together.
    static constexpr std::size_t kMaxRecipients = 300;

private:
    ApiContext &m_context;
};

} // namespace ostrel::engine
