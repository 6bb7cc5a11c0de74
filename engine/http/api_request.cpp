/*
 * Turns the raw target, body and Authorization value of a request into the parts that endpoints
 * read. The constructor splits and decodes path, query and token at once, so a malformed escape
 * throws before any routing, while the body stays raw text until jsonBody parses it. Bad input
 * ends in ApiError 400, not in a partial result. The store generation is fetched on first demand
 * and kept, so the session and mailbox checks of one request work with the same number.
 */
#include "engine/http/api_request.h"

#include "engine/http/api_error.h"
#include "engine/store/store.h"

#include <charconv>

namespace ostrel::engine {

// The mutable field lets a const request remember the value. Nothing locks it, so one request must
// not be used from two threads at once.
std::uint64_t ApiRequest::generation(Store &store) const
{
    if (!m_generation)
        m_generation = store.generation();
    return *m_generation;
}

// Works on bytes and does not check the result as UTF-8: "%C3%A1" becomes the two bytes of one
// accented letter. A plus sign is a space only in the query, so paths keep it.
std::string ApiRequest::percentDecode(const std::string &text, bool plusIsSpace)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            // Two characters must follow the percent sign: for "%4", i + 2 is 2 and so is the
            // size, which is refused; "%41" has size 3 and passes.
            if (i + 2 >= text.size())
                throw ApiError(400, "Endereço da requisição malformado.");
            int value = 0;
            const auto r = std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
            // from_chars stops quietly at the first character that is no digit, so "%4G" would
            // read as 4. Comparing the end pointer catches that.
            if (r.ec != std::errc() || r.ptr != text.data() + i + 3)
                throw ApiError(400, "Endereço da requisição malformado.");
            out += static_cast<char>(value);
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

ApiRequest::ApiRequest(std::string method, const std::string &target, std::string body, std::string authorization)
    : m_method(std::move(method))
    , m_body(std::move(body))
{
    const auto q = target.find('?');
    const std::string path = target.substr(0, q);
    std::size_t start = 0;
    // Splitting comes before decoding, so "%2F" puts a slash inside a segment without dividing it.
    // "/v1/me" gives "v1" and "me"; "/v1/me/" gives a third, empty segment, because the loop still
    // runs when start equals the size.
    while (start <= path.size()) {
        const auto slash = path.find('/', start);
        const std::string raw = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!(start == 0 && raw.empty()))
            m_segments.push_back(percentDecode(raw, false));
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    if (q != std::string::npos) {
        const std::string query = target.substr(q + 1);
        std::size_t pos = 0;
        while (pos <= query.size()) {
            const auto amp = query.find('&', pos);
            const std::string pair = query.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
            if (!pair.empty()) {
                // Only the first equals sign divides, so "a=b=c" gives "a" the value "b=c". A bare
                // "q" is stored with an empty value, the same as "q=".
                const auto eq = pair.find('=');
                const std::string key = percentDecode(pair.substr(0, eq), true);
                const std::string value = eq == std::string::npos ? std::string() : percentDecode(pair.substr(eq + 1), true);
                m_query.emplace(key, value); // the first occurrence wins
            }
            if (amp == std::string::npos)
                break;
            pos = amp + 1;
        }
    }
    static const std::string prefix = "Bearer ";
    // The prefix is matched with its exact case. With nothing after it the token stays empty,
    // which authenticatedSession answers with 401.
    if (authorization.size() > prefix.size() && authorization.compare(0, prefix.size(), prefix) == 0)
        m_bearer = authorization.substr(prefix.size());
}

std::optional<std::string> ApiRequest::query(const std::string &name) const
{
    auto it = m_query.find(name);
    if (it == m_query.end())
        return std::nullopt;
    return it->second;
}

nlohmann::json ApiRequest::jsonBody() const
{
    return parseJsonObject(m_body);
}

nlohmann::json ApiRequest::parseJsonObject(const std::string &text)
{
    if (text.find_first_not_of(" \t\r\n") == std::string::npos)
        return nlohmann::json::object();
    // Each level of nesting and each element costs memory well beyond its few bytes of input
    // (40 MB of "{}," made 13 million objects), and no request of this API nests deeper than a
    // few levels or holds more than a few thousand elements.
    std::size_t elements = 0;
    // The parser calls this while it reads, so a throw stops it before the rest is built. The
    // outermost object opens at depth 0. Keys and closing brackets do not count as elements:
    // {"a":[1,2]} counts 4, the object, the list and two numbers.
    const nlohmann::json::parser_callback_t depthGuard = [&elements](int depth, nlohmann::json::parse_event_t event,
                                                                     nlohmann::json &) {
        using Event = nlohmann::json::parse_event_t;
        const bool opens = event == Event::object_start || event == Event::array_start;
        if (depth > kMaxJsonDepth && opens)
            throw ApiError(400, "O corpo da requisição aninha listas ou objetos fundo demais.");
        if ((opens || event == Event::value) && ++elements > kMaxJsonElements)
            throw ApiError(400, "O corpo da requisição tem elementos demais.");
        return true;
    };
    // With the last argument false, a syntax error comes back as a discarded value instead of an
    // exception. An ApiError thrown by the callback still passes through.
    nlohmann::json parsed = nlohmann::json::parse(text, depthGuard, false);
    if (parsed.is_discarded())
        throw ApiError(400, "O corpo da requisição não é um JSON válido.");
    if (!parsed.is_object())
        throw ApiError(400, "O corpo da requisição deve ser um objeto JSON.");
    return parsed;
}

int ApiRequest::intQuery(const std::string &name, int fallback, int min, int max) const
{
    const auto value = query(name);
    // "limit=" counts as absent. The fallback is returned as given, without a range check.
    if (!value || value->empty())
        return fallback;
    int out = 0;
    const auto r = std::from_chars(value->data(), value->data() + value->size(), out);
    // The end pointer refuses trailing text such as "20x", and a number too large for int is
    // reported in ec instead of wrapping around.
    if (r.ec != std::errc() || r.ptr != value->data() + value->size() || out < min || out > max)
        throw ApiError(400, "Parâmetro \"" + name + "\" inválido: use um número de " + std::to_string(min) + " a "
                                + std::to_string(max) + ".");
    return out;
}

} // namespace ostrel::engine
