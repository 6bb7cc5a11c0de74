/*
 * Endpoints over a borrowed ApiContext, which must outlive them; login and refresh read
 * credentials from the body, while logout takes a Session the router has already authenticated.
 */
#pragma once

#include "engine/http/api_context.h"
#include "engine/http/api_request.h"
#include "engine/http/api_response.h"
#include "engine/store/account_store.h"

namespace ostrel::engine {

// Sign-in, token refresh and sign-out.
class AuthApi
{
public:
    explicit AuthApi(ApiContext &context);
    ApiResponse login(const ApiRequest &request);
    ApiResponse refresh(const ApiRequest &request);
    ApiResponse logout(const Session &session);

private:
    ApiContext &m_context;
};

} // namespace ostrel::engine
