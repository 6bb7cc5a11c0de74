#pragma once

#include "engine/http/api_context.h"
#include "engine/http/api_request.h"
#include "engine/http/api_response.h"
#include "engine/store/account_store.h"

#include <cstdint>

namespace ostrel::engine {

struct EventsGrant
{
    std::int64_t sessionId = 0;
    std::int64_t mailboxId = 0;
};

// Maps method and path to an endpoint, checks the bearer token, and turns every refusal into
// a JSON error.
class ApiRouter
{
public:
    explicit ApiRouter(ApiContext &context);

    [[nodiscard]] ApiResponse handle(const ApiRequest &request);
    // For "/v1/events": who may open it, on which mailbox. Throws ApiError.
    [[nodiscard]] EventsGrant authorizeEvents(const ApiRequest &request);
    [[nodiscard]] ApiContext &context() { return m_context; }

private:
    ApiResponse route(const ApiRequest &request);
    Session authenticate(const ApiRequest &request);
    ApiContext &m_context;
};

} // namespace ostrel::engine
