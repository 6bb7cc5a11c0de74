#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::engine {

class Store;

// A request as the endpoints see it: decoded path segments and query, raw body, bearer token.
class ApiRequest
{
public:
    // Throws ApiError 400 for a malformed percent-encoding.
    ApiRequest(std::string method, const std::string &target, std::string body, std::string authorization);

    [[nodiscard]] const std::string &method() const { return m_method; }
    [[nodiscard]] const std::vector<std::string> &segments() const { return m_segments; }
    [[nodiscard]] const std::string &body() const { return m_body; }
    [[nodiscard]] const std::string &bearer() const { return m_bearer; }
    // The address of the client that sent it (empty when unknown, e.g. in tools).
    [[nodiscard]] const std::string &client() const { return m_client; }
    void setClient(std::string address) { m_client = std::move(address); }
    [[nodiscard]] std::optional<std::string> query(const std::string &name) const;
    static constexpr int kMaxJsonDepth = 32;
    static constexpr std::size_t kMaxJsonElements = 10000;
    // The body as a JSON object (empty body: empty object). Throws ApiError 400 otherwise, for
    // nesting deeper than kMaxJsonDepth and for more than kMaxJsonElements values, objects and
    // lists in all.
    [[nodiscard]] nlohmann::json jsonBody() const;
    // The same checks for any JSON text.
    [[nodiscard]] static nlohmann::json parseJsonObject(const std::string &text);
    // Hands the body over (it is empty afterwards): for an endpoint that frees megabytes of it
    // before its work is done.
    [[nodiscard]] std::string takeBody() { return std::move(m_body); }
    // A query parameter as a positive integer within [min, max], or the default when absent.
    [[nodiscard]] int intQuery(const std::string &name, int fallback, int min, int max) const;

    static std::string percentDecode(const std::string &text, bool plusIsSpace);

    // The store's generation for this request: read the first time it is asked for, then the
    // same for the rest of the request (on a database server each read is a round trip).
    [[nodiscard]] std::uint64_t generation(Store &store) const;

private:
    std::string m_method;
    std::vector<std::string> m_segments;
    std::map<std::string, std::string> m_query;
    std::string m_body;
    std::string m_bearer;
    std::string m_client;
    mutable std::optional<std::uint64_t> m_generation;
};

} // namespace ostrel::engine
