/*
 * Declares the HTTP handlers for reading and managing mail, which take a request with its session
 * and return an ApiResponse. The private helpers form a chain: a query or parsed body yields a
 * MailboxAccess, which a folder lookup needs, and the resulting FolderRef feeds the list filter.
 */
#pragma once

#include "engine/http/api_context.h"
#include "engine/http/api_request.h"
#include "engine/http/api_response.h"
#include "engine/store/account_store.h"
#include "engine/store/mail_store.h"

namespace ostrel::engine {

// Folders, message lists, messages, attachments, actions, inbox tabs and image trust.
class MailApi
{
public:
    explicit MailApi(ApiContext &context);

    ApiResponse folders(const ApiRequest &request, const Session &session);
    ApiResponse messages(const ApiRequest &request, const Session &session, const std::string &folder);
    // The uid arrives as text, so its type alone does not guarantee a number.
    ApiResponse message(const ApiRequest &request, const Session &session, const std::string &folder,
                        const std::string &uid);
    ApiResponse attachment(const ApiRequest &request, const Session &session, const std::string &folder,
                           const std::string &uid, const std::string &index);
    ApiResponse actions(const ApiRequest &request, const Session &session, const std::string &folder);
    ApiResponse tabs(const ApiRequest &request, const Session &session);
    ApiResponse saveTabs(const ApiRequest &request, const Session &session);
    ApiResponse rules(const ApiRequest &request, const Session &session);
    ApiResponse images(const ApiRequest &request, const Session &session);

private:
    MailboxAccess mailboxFromQuery(const ApiRequest &request, const Session &session);
    // Takes JSON that is already parsed, so the caller can read its other members without parsing
    // again.
    MailboxAccess mailboxFromBody(const ApiRequest &request, const nlohmann::json &body, const Session &session);
    FolderRef folderOf(const MailboxAccess &mailbox, const std::string &name);
    // An absent optional stays distinct from an empty string.
    ListFilter filterOf(const FolderRef &folder, const std::optional<std::string> &category,
                        const std::optional<std::string> &q);
    // Held by reference, not owned: the context must outlive this object.
    ApiContext &m_context;
};

} // namespace ostrel::engine
