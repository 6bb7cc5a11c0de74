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

    static constexpr std::uint64_t kMaxSendBody = 40ull * 1024 * 1024;
    static constexpr std::uint64_t kMaxAuthBody = 8 * 1024;
    static constexpr std::uint64_t kMaxOtherBody = 1024 * 1024;

    [[nodiscard]] ApiResponse handle(ApiRequest &request);
    // From the headers alone (method, path, token): how large a body this request may send.
    // Throws ApiError 401 for a missing or bad token on any route but login and refresh.
    [[nodiscard]] std::uint64_t bodyLimit(const ApiRequest &headers);
    // For "/v1/events": who may open it, on which mailbox. Throws ApiError.
    [[nodiscard]] EventsGrant authorizeEvents(const ApiRequest &request);
    [[nodiscard]] ApiContext &context() { return m_context; }

private:
    ApiResponse route(ApiRequest &request);
    Session authenticate(const ApiRequest &request);
    ApiContext &m_context;
};

} // namespace ostrel::engine
