/*
 * Cuts mbox text into messages in one pass over its lines. Each line is tested as a separator: a
 * match closes the current message and opens a new one, and other lines are appended with their
 * original line breaks. The separator test has a strict form, accepted anywhere, and a loose form
 * that also needs an empty line before it, so split carries that state from line to line.
 */
#include "engine/import/mbox_splitter.h"

#include <array>

namespace ostrel::engine {

namespace {

bool isAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

// "hh:mm" somewhere in the text.
bool hasTime(std::string_view s)
{
    // The bounds keep one character before and two after the colon readable; "9:05" matches at i =
    // 1. Adding to i rather than subtracting from the size avoids wrapping on short strings.
    for (size_t i = 1; i + 2 < s.size(); ++i) {
        if (s[i] == ':' && isAsciiDigit(s[i - 1]) && isAsciiDigit(s[i + 1])
            && isAsciiDigit(s[i + 2]))
            return true;
    }
    return false;
}

// Runs of spaces and tabs count as one separator, so a padded day such as "Mar  4" gives no empty
// field. The views point into s and are valid only while its text lives.
std::vector<std::string_view> fields(std::string_view s)
{
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
            ++i;
        const size_t start = i;
        while (i < s.size() && s[i] != ' ' && s[i] != '\t')
            ++i;
        if (i > start)
            out.push_back(s.substr(start, i - start));
    }
    return out;
}

bool isOneOf(std::string_view word, const std::array<std::string_view, 7> &days)
{
    for (std::string_view d : days) {
        if (word == d)
            return true;
    }
    return false;
}

// "From sender Www Mmm dd hh:mm[:ss] [zone] yyyy"
bool strictFromLine(std::string_view rest)
{
    static constexpr std::array<std::string_view, 7> kDays
        = { "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun" };
    static constexpr std::array<std::string_view, 12> kMonths
        = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    const std::vector<std::string_view> f = fields(rest);
    if (f.size() < 6 || !isOneOf(f[1], kDays))
        return false;
    bool month = false;
    for (std::string_view m : kMonths)
        month = month || f[2] == m;
    if (!month || f[3].empty() || f[3].size() > 2 || !isAsciiDigit(f[3][0]) || !hasTime(f[4]))
        return false;
    // The year is taken from the end because a zone may stand between it and the time, which is
    // why more than six fields are accepted.
    const std::string_view year = f.back();
    return year.size() == 4 && isAsciiDigit(year[0]) && isAsciiDigit(year[1])
        && isAsciiDigit(year[2]) && isAsciiDigit(year[3]);
}

} // namespace

bool MboxSplitter::looksLikeMbox(std::string_view data)
{
    if (data.starts_with("\xEF\xBB\xBF"))
        data.remove_prefix(3);
    return data.starts_with("From ");
}

// After an empty line, "From Ana at 10:30" is a separator: it has two or more fields and a time.
// In the middle of a paragraph the same line is text, since it lacks the strict form.
bool MboxSplitter::isFromLine(std::string_view line, bool afterEmptyLine)
{
    if (!line.starts_with("From "))
        return false;
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    const std::string_view rest = line.substr(5);
    if (strictFromLine(rest))
        return true;
    return afterEmptyLine && fields(rest).size() >= 2 && hasTime(rest);
}

std::vector<MboxSplitter::Message> MboxSplitter::split(std::string_view data)
{
    // A UTF-8 byte order mark would keep the first line from starting with "From ".
    if (data.starts_with("\xEF\xBB\xBF"))
        data.remove_prefix(3);
    std::vector<Message> messages;
    Message *current = nullptr;
    bool previousEmpty = true; // the top of the file counts as after an empty line
    size_t lineNo = 0;

    const auto finish = [&] {
        if (!current)
            return;
        // Drop the empty line written between two messages.
        std::string &raw = current->raw;
        // Only the last line break goes, so the text keeps its own: "Oi\n\n" becomes "Oi\n". The
        // CRLF form removes two characters.
        if (raw.ends_with("\r\n\r\n"))
            raw.resize(raw.size() - 2);
        else if (raw.ends_with("\n\n"))
            raw.resize(raw.size() - 1);
    };

    size_t pos = 0;
    while (pos < data.size()) {
        size_t end = data.find('\n', pos);
        const size_t next = end == std::string_view::npos ? data.size() : end + 1;
        std::string_view line = data.substr(pos, next - pos); // with its line break
        pos = next;
        ++lineNo;

        std::string_view content = line;
        if (content.ends_with('\n'))
            content.remove_suffix(1);
        if (content.ends_with('\r'))
            content.remove_suffix(1);

        if (isFromLine(content, previousEmpty)) {
            finish();
            messages.push_back({ std::string(), lineNo });
            // Set again after every push_back, which may move the elements and leave the old
            // pointer dangling. finish() uses the old pointer, so it runs before the push.
            current = &messages.back();
            previousEmpty = false;
            continue;
        }
        previousEmpty = content.empty();
        if (!current) {
            // Text before the first From_ line: keep it as a message of its own, not lost.
            messages.push_back({ std::string(), lineNo });
            current = &messages.back();
        }
        size_t quotes = 0;
        while (quotes < content.size() && content[quotes] == '>')
            ++quotes;
        // Tested on content but removed from line, which starts at the same place and still has
        // its break. ">From " becomes "From " and ">>From " becomes ">From ".
        if (quotes > 0 && content.substr(quotes).starts_with("From "))
            line.remove_prefix(1);
        current->raw.append(line);
    }
    finish();
    return messages;
}

} // namespace ostrel::engine
