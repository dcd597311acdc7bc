#include "RememberedSettings.h"

#include "platform/SecretSchema.h"
#include "platform/SecretStore.h"

// No Qt anywhere here: this is the INI reading of QSettings and the path rules of the window's
// settings backend, redone in plain C++ so the command line runs where no Qt is installed.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <libsecret/secret.h>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace {

const char* const SettingsFolder = "Kivo";
const char* const SettingsFileName = "KivoAdmin.conf";
const char* const SettingsSection = "Settings";
const char* const HostName = "Host";
const char* const PasswordName = "AdminPassword";

constexpr char16_t ReplacementCharacter = 0xFFFD;
constexpr char16_t ByteOrderMark = 0xFEFF;

// ---- Text: Qt keeps settings as UTF-16 and hands them to the window as UTF-8, replacing what
// cannot be decoded or encoded. The rules below are Qt's, so odd bytes come out the same.

enum class TDecode { Error, EndOfInput };

bool IsContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// Decodes the character that starts with lead; next..end are the bytes after it. Returns how
// many bytes it took (lead included), or why it could not.
std::variant<std::size_t, TDecode> DecodeOne(
    unsigned char lead, const unsigned char* next, const unsigned char* end, std::u16string& out)
{
    if (lead < 0x80) {
        out += char16_t(lead);
        return std::size_t(1);
    }
    std::size_t needed;
    char32_t least;
    char32_t code;
    if (lead <= 0xC1) {
        return TDecode::Error;
    } else if (lead < 0xE0) {
        needed = 2;
        least = 0x80;
        code = lead & 0x1F;
    } else if (lead < 0xF0) {
        needed = 3;
        least = 0x800;
        code = lead & 0x0F;
    } else if (lead < 0xF5) {
        needed = 4;
        least = 0x10000;
        code = lead & 0x07;
    } else {
        return TDecode::Error;
    }
    const auto available = static_cast<std::size_t>(end - next);
    if (available < needed - 1) {
        // Too short so far: wait for more, unless what is there already cannot fit.
        if (available > 0 && !IsContinuation(next[0]))
            return TDecode::Error;
        if (available > 1 && !IsContinuation(next[1]))
            return TDecode::Error;
        return TDecode::EndOfInput;
    }
    for (std::size_t k = 0; k + 1 < needed; ++k) {
        if (!IsContinuation(next[k]))
            return TDecode::Error;
        code = (code << 6) | (next[k] & 0x3F);
    }
    if (code < least || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
        return TDecode::Error;
    if (code < 0x10000) {
        out += char16_t(code);
    } else {
        out += char16_t(0xD800 + ((code - 0x10000) >> 10));
        out += char16_t(0xDC00 + ((code - 0x10000) & 0x3FF));
    }
    return needed;
}

// A UTF-8 decoder that keeps an unfinished character between pieces, as QStringDecoder does:
// QSettings feeds it the runs of plain bytes between a value's escapes. Qt's own quirks are
// kept: a first character U+FEFF is dropped, an unfinished character that turns out invalid
// also swallows the next byte, and one still unfinished at the end is dropped.
class TUtf8Decoder final
{
public:
    void Feed(std::string_view piece, std::u16string& out)
    {
        if (piece.empty())
            return;
        const auto* src = reinterpret_cast<const unsigned char*>(piece.data());
        const auto* const end = src + piece.size();
        if (FPendingCount > 0 || !FHeaderDone) {
            unsigned char joined[4] = {};
            std::copy_n(FPending, FPendingCount, joined);
            const std::size_t added = std::min<std::size_t>(4 - FPendingCount, piece.size());
            std::copy_n(src, added, joined + FPendingCount);
            const auto result
                = DecodeOne(joined[0], joined + 1, joined + FPendingCount + added, out);
            if (std::holds_alternative<TDecode>(result)) {
                if (std::get<TDecode>(result) == TDecode::EndOfInput) {
                    FPendingCount += added;
                    std::copy_n(joined, FPendingCount, FPending);
                    return;
                }
                out += ReplacementCharacter;
                ++src;
            } else {
                if (!FHeaderDone && !out.empty() && out.back() == ByteOrderMark)
                    out.pop_back();
                src += std::get<std::size_t>(result) - FPendingCount;
            }
            FHeaderDone = true;
            FPendingCount = 0;
        }
        while (src < end) {
            const unsigned char lead = *src++;
            const auto result = DecodeOne(lead, src, end, out);
            if (std::holds_alternative<std::size_t>(result)) {
                src += std::get<std::size_t>(result) - 1;
            } else if (std::get<TDecode>(result) == TDecode::Error) {
                out += ReplacementCharacter;
            } else {
                --src;
                FPendingCount = static_cast<std::size_t>(end - src);
                std::copy(src, end, FPending);
                return;
            }
        }
    }

private:
    unsigned char FPending[4] = {};
    std::size_t FPendingCount = 0;
    bool FHeaderDone = false;
};

// Decoding in one go (QString::fromUtf8 and friends): a BOM at the start is dropped, nothing
// is held back, an unfinished character at the end becomes one replacement per byte.
std::u16string DecodeWhole(std::string_view bytes)
{
    if (bytes.starts_with("\xEF\xBB\xBF"))
        bytes.remove_prefix(3);
    std::u16string out;
    const auto* src = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = src + bytes.size();
    while (src < end) {
        const unsigned char lead = *src++;
        const auto result = DecodeOne(lead, src, end, out);
        if (std::holds_alternative<std::size_t>(result)) {
            src += std::get<std::size_t>(result) - 1;
        } else if (std::get<TDecode>(result) == TDecode::Error) {
            out += ReplacementCharacter;
        } else {
            out.append(static_cast<std::size_t>(end - src) + 1, ReplacementCharacter);
            break;
        }
    }
    return out;
}

// UTF-16 to UTF-8 as QString::toUtf8: a surrogate without its partner becomes "?".
std::string EncodeUtf8(std::u16string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t code = text[i];
        if (code >= 0xD800 && code <= 0xDFFF) {
            if (code <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00
                && text[i + 1] <= 0xDFFF) {
                code = 0x10000 + ((code - 0xD800) << 10) + (text[++i] - 0xDC00);
            } else {
                out += '?';
                continue;
            }
        }
        if (code < 0x80) {
            out += char(code);
        } else if (code < 0x800) {
            out += char(0xC0 | (code >> 6));
            out += char(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += char(0xE0 | (code >> 12));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        } else {
            out += char(0xF0 | (code >> 18));
            out += char(0x80 | ((code >> 12) & 0x3F));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        }
    }
    return out;
}

std::u16string Ascii(std::string_view text)
{
    return std::u16string(text.begin(), text.end());
}

bool StartsWith(std::u16string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin());
}

// ---- The file's place

// QDir::cleanPath: no empty or "." parts, ".." takes back the part before it where there is one.
std::string CleanPath(std::string_view path)
{
    const bool absolute = path.starts_with('/');
    std::vector<std::string_view> parts;
    std::size_t begin = 0;
    while (begin <= path.size()) {
        std::size_t slash = path.find('/', begin);
        if (slash == std::string_view::npos)
            slash = path.size();
        const std::string_view part = path.substr(begin, slash - begin);
        begin = slash + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == ".." && !parts.empty() && parts.back() != "..")
            parts.pop_back();
        else
            parts.push_back(part);
    }
    std::string clean = absolute ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            clean += '/';
        clean += parts[i];
    }
    if (clean.empty() && !path.empty())
        clean = ".";
    return clean;
}

// An environment variable as Qt hands it over: decoded as UTF-8, bad bytes replaced.
std::string Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? EncodeUtf8(DecodeWhole(value)) : std::string();
}

std::string ConfigHome()
{
    const std::string configHome = Environment("XDG_CONFIG_HOME");
    if (configHome.starts_with('/'))
        return CleanPath(configHome);
    std::string home = Environment("HOME");
    if (home.empty())
        home = "/";
    return CleanPath(CleanPath(home) + "/.config");
}

// A file that cannot be read counts as one that holds nothing, as it does for the window.
std::string FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ---- The INI format as QSettings reads it

bool IsIniSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool IsIniSpecial(char c)
{
    return c == '\n' || c == '\r' || c == '"' || c == ';' || c == '=' || c == '\\';
}

std::string_view Trimmed(std::string_view text)
{
    const auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

struct TIniLine
{
    std::string_view Text;
    std::size_t EqualsPos = std::string_view::npos; // the first "=" outside quotes
};

// The next line from pos on. A line ends at a line break or a ";" outside quotes; a quoted
// line break or an escaped one continues it; a line that starts with ";" is a comment.
bool ReadIniLine(std::string_view data, std::size_t& pos, TIniLine& line)
{
    const std::size_t length = data.size();
    bool inQuotes = false;
    std::size_t equalsPos = std::string_view::npos;
    std::size_t lineStart = pos;
    while (lineStart < length && IsIniSpace(data[lineStart]))
        ++lineStart;
    std::size_t i = lineStart;
    bool ended = false;
    while (i < length && !ended) {
        char ch = data[i];
        while (!IsIniSpecial(ch)) {
            if (++i == length)
                break;
            ch = data[i];
        }
        if (i == length)
            break;
        ++i;
        if (ch == '=') {
            if (!inQuotes && equalsPos == std::string_view::npos)
                equalsPos = i - 1;
        } else if (ch == '\n' || ch == '\r') {
            if (i == lineStart + 1) {
                ++lineStart;
            } else if (!inQuotes) {
                --i;
                ended = true;
            }
        } else if (ch == '\\') {
            if (i < length) {
                const char escaped = data[i++];
                if (i < length) {
                    const char after = data[i];
                    if ((escaped == '\n' && after == '\r') || (escaped == '\r' && after == '\n'))
                        ++i;
                }
            }
        } else if (ch == '"') {
            inQuotes = !inQuotes;
        } else { // ';'
            if (i == lineStart + 1) {
                while (i < length && data[i] != '\n' && data[i] != '\r')
                    ++i;
                while (i < length && IsIniSpace(data[i]))
                    ++i;
                lineStart = i;
            } else if (!inQuotes) {
                --i;
                ended = true;
            }
        }
    }
    pos = i;
    line.Text = data.substr(lineStart, i - lineStart);
    line.EqualsPos = equalsPos == std::string_view::npos ? equalsPos : equalsPos - lineStart;
    return i > lineStart;
}

// "Text" and "0x" forms QString::toUShort(&ok, 16) accepts: spaces around, "+", "0x".
std::optional<char16_t> ParseHex(std::u16string_view text)
{
    const auto isSpace = [](char16_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.remove_prefix(2);
    if (text.empty())
        return std::nullopt;
    unsigned value = 0;
    for (const char16_t c : text) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        value = value * 16 + unsigned(digit);
    }
    return char16_t(value);
}

// Section and key names: "\" stands for "/", "%XX" and "%UXXXX" for a character.
std::u16string UnescapeKey(std::string_view key)
{
    const std::u16string decoded = DecodeWhole(key);
    std::u16string result;
    std::size_t i = 0;
    while (i < decoded.size()) {
        const char16_t ch = decoded[i];
        if (ch == '\\') {
            result += u'/';
            ++i;
            continue;
        }
        if (ch != '%' || i == decoded.size() - 1) {
            result += ch;
            ++i;
            continue;
        }
        std::size_t digits = 2;
        std::size_t first = i + 1;
        if (decoded[i + 1] == 'U') {
            ++first;
            digits = 4;
        }
        const auto code = first + digits > decoded.size()
            ? std::nullopt
            : ParseHex(std::u16string_view(decoded).substr(first, digits));
        if (!code) {
            result += u'%';
            ++i;
            continue;
        }
        result += *code;
        i = first + digits;
    }
    return result;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

int OctalDigit(char c)
{
    return c >= '0' && c <= '7' ? c - '0' : -1;
}

// Trailing spaces and tabs go, down to limit (what escapes produced stays).
void ChopTrailingSpaces(std::u16string& text, std::size_t limit)
{
    while (text.size() > limit && (text.back() == u' ' || text.back() == u'\t'))
        text.pop_back();
}

struct TIniText
{
    std::u16string Text;
    bool IsList = false; // an unquoted "," made the value a list
};

// A value's text: quotes, C escapes ("\xHHHH", octal, "\n"...), escaped line breaks, spaces
// trimmed outside quotes.
TIniText UnescapeValue(std::string_view value)
{
    static constexpr std::pair<char, char16_t> Escapes[] = { { 'a', '\a' }, { 'b', '\b' },
        { 'f', '\f' }, { 'n', '\n' }, { 'r', '\r' }, { 't', '\t' }, { 'v', '\v' }, { '"', '"' },
        { '?', '?' }, { '\'', '\'' }, { '\\', '\\' } };
    enum class TState { SkipSpaces, Normal, Hex, Octal };

    TIniText result;
    std::u16string& text = result.Text;
    TUtf8Decoder decoder;
    bool inQuotes = false;
    bool quoted = false;
    char16_t escapeValue = 0;
    std::size_t chopLimit = 0;
    std::size_t i = 0;
    const std::size_t size = value.size();
    TState state = TState::SkipSpaces;
    for (;;) {
        if (state == TState::SkipSpaces) {
            while (i < size && (value[i] == ' ' || value[i] == '\t'))
                ++i;
            state = TState::Normal;
            chopLimit = text.size();
        } else if (state == TState::Hex || state == TState::Octal) {
            const int digit = i < size
                ? (state == TState::Hex ? HexDigit(value[i]) : OctalDigit(value[i]))
                : -1;
            if (digit >= 0) {
                escapeValue = char16_t((escapeValue << (state == TState::Hex ? 4 : 3)) + digit);
                ++i;
                continue;
            }
            text += escapeValue;
            if (i >= size)
                break;
            state = TState::Normal;
            chopLimit = text.size();
        } else if (i >= size) {
            if (!quoted)
                ChopTrailingSpaces(text, chopLimit);
            break;
        } else if (value[i] == '\\') {
            if (++i >= size)
                break;
            const char ch = value[i++];
            const auto escape = std::find_if(std::begin(Escapes), std::end(Escapes),
                [ch](const auto& entry) { return entry.first == ch; });
            if (escape != std::end(Escapes)) {
                text += escape->second;
                chopLimit = text.size();
            } else if (ch == 'x') {
                escapeValue = 0;
                if (i >= size)
                    break;
                if (HexDigit(value[i]) >= 0)
                    state = TState::Hex;
                else
                    chopLimit = text.size();
            } else if (OctalDigit(ch) >= 0) {
                escapeValue = char16_t(OctalDigit(ch));
                state = TState::Octal;
            } else {
                // An escaped line break continues the value; any other escaped byte is dropped.
                if ((ch == '\n' || ch == '\r') && i < size) {
                    const char after = value[i];
                    if ((after == '\n' || after == '\r') && after != ch)
                        ++i;
                }
                chopLimit = text.size();
            }
        } else if (value[i] == '"') {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes)
                state = TState::SkipSpaces;
        } else if (value[i] == ',' && !inQuotes) {
            // Only whether the value is a list matters here: a list is never text.
            result.IsList = true;
            text.clear();
            quoted = false;
            ++i;
            state = TState::SkipSpaces;
        } else {
            std::size_t j = i + 1;
            while (j < size && value[j] != '\\' && value[j] != '"' && value[j] != ',')
                ++j;
            decoder.Feed(value.substr(i, j - i), text);
            i = j;
        }
    }
    return result;
}

// How many arguments "@Rect(1 2 3 4)" and its kind carry: one per space, one per ")".
std::size_t ArgumentCount(std::u16string_view text, std::size_t open)
{
    const auto tail = text.substr(open + 1);
    return static_cast<std::size_t>(
        std::count(tail.begin(), tail.end(), u' ') + std::count(tail.begin(), tail.end(), u')'));
}

// What QSettings makes of a value's text: "@ByteArray(...)" is the protected form,
// "@String(...)" and "@@..." are text, other "@...(...)" forms are types that are not text.
TSettingsValue ValueOf(const std::u16string& text, std::string_view name)
{
    const std::u16string_view view(text);
    if (StartsWith(view, "@")) {
        if (view.ends_with(u')')) {
            if (StartsWith(view, "@ByteArray(")) {
                std::string bytes;
                for (const char16_t c : view.substr(11, view.size() - 12))
                    bytes += c > 0xFF ? '?' : char(c);
                return { TSettingsValue::TKind::Protected, bytes };
            }
            if (StartsWith(view, "@String("))
                return { TSettingsValue::TKind::Text, EncodeUtf8(view.substr(8, view.size() - 9)) };
            // "@Variant(" and "@DateTime(" hold Qt's binary encoding of some other type.
            const bool notText = StartsWith(view, "@Variant(") || StartsWith(view, "@DateTime(")
                || (StartsWith(view, "@Rect(") && ArgumentCount(view, 5) == 4)
                || (StartsWith(view, "@Size(") && ArgumentCount(view, 5) == 2)
                || (StartsWith(view, "@Point(") && ArgumentCount(view, 6) == 2)
                || view == u"@Invalid()";
            if (notText)
                throw ESettingsError(InvalidDataTypeText(std::string(name)));
        }
        if (StartsWith(view, "@@"))
            return { TSettingsValue::TKind::Text, EncodeUtf8(view.substr(1)) };
    }
    return { TSettingsValue::TKind::Text, EncodeUtf8(view) };
}

// ---- The Secret Service

// One lookup in flight. It lives on the heap: after a time-out the lookup is abandoned but may
// still answer into it, so it is then never freed (the process ends soon after).
struct TLookup
{
    bool Done = false;
    bool TimedOut = false;
    SecretValue* Value = nullptr;
    GError* Error = nullptr;
};

void LookupAnswered(GObject*, GAsyncResult* result, gpointer data)
{
    auto* lookup = static_cast<TLookup*>(data);
    lookup->Value = secret_password_lookup_binary_finish(result, &lookup->Error);
    lookup->Done = true;
}

gboolean LookupTimedOut(gpointer data)
{
    static_cast<TLookup*>(data)->TimedOut = true;
    return G_SOURCE_REMOVE;
}

std::string LookupPassword(const std::string& settingsFile, const std::string& host,
    std::chrono::steady_clock::time_point deadline)
{
    const std::string failed = GetDataFailedText(PasswordName);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
        throw ERememberedTimeout(
            failed + ": the Secret Service (desktop keyring) did not answer in time");

    // A context of our own, so only this lookup's answers are dispatched while we wait.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    auto* lookup = new TLookup;
    GCancellable* cancellable = g_cancellable_new();
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(
        attributes, const_cast<char*>("settings-file"), const_cast<char*>(settingsFile.c_str()));
    g_hash_table_insert(
        attributes, const_cast<char*>("section"), const_cast<char*>(SettingsSection));
    g_hash_table_insert(attributes, const_cast<char*>("value"), const_cast<char*>(PasswordName));
    g_hash_table_insert(attributes, const_cast<char*>("host"), const_cast<char*>(host.c_str()));
    secret_password_lookupv(PasswordSchema(), attributes, cancellable, LookupAnswered, lookup);
    g_hash_table_unref(attributes);

    GSource* timer = g_timeout_source_new(static_cast<guint>(left.count()));
    g_source_set_callback(timer, LookupTimedOut, lookup, nullptr);
    g_source_attach(timer, context);
    while (!lookup->Done && !lookup->TimedOut)
        g_main_context_iteration(context, TRUE);
    g_source_destroy(timer);
    g_source_unref(timer);
    g_main_context_pop_thread_default(context);

    if (!lookup->Done) {
        // Whatever still runs may answer later; it finds lookup and context alive.
        g_cancellable_cancel(cancellable);
        throw ERememberedTimeout(
            failed + ": the Secret Service (desktop keyring) did not answer in time");
    }
    g_object_unref(cancellable);
    g_main_context_unref(context);
    const std::unique_ptr<TLookup> finished(lookup);
    if (finished->Error) {
        const std::string message = finished->Error->message;
        g_error_free(finished->Error);
        throw ESettingsError(failed
            + ": the password could not be read from the Secret Service (desktop keyring): "
            + message);
    }
    if (!finished->Value) {
        throw ESettingsError(failed
            + ": the Secret Service (desktop keyring) holds no password for it, or keeps it "
              "locked");
    }
    gsize length = 0;
    const gchar* data = secret_value_get(finished->Value, &length);
    std::string password(data, length);
    secret_value_unref(finished->Value);
    return password;
}

} // namespace

std::string RememberedSettingsFile()
{
    return ConfigHome() + "/" + SettingsFolder + "/" + SettingsFileName;
}

std::optional<TSettingsValue> ReadIniValue(
    std::string_view fileBytes, std::string_view section, std::string_view name)
{
    if (fileBytes.starts_with("\xEF\xBB\xBF"))
        fileBytes.remove_prefix(3);

    // Every line with its section, in file order; repeated sections are one section.
    struct TEntry
    {
        std::u16string Section;
        TIniLine Line;
    };
    std::vector<TEntry> entries;
    std::vector<std::u16string> sections { u"" };
    std::u16string current;
    std::size_t pos = 0;
    TIniLine line;
    while (ReadIniLine(fileBytes, pos, line)) {
        if (!line.Text.starts_with('[')) {
            if (line.EqualsPos != std::string_view::npos)
                entries.push_back({ current, line });
            continue;
        }
        const std::size_t close = std::min(line.Text.find(']'), line.Text.size());
        const std::string_view header = Trimmed(line.Text.substr(1, close - 1));
        const auto lower = [](std::string_view text) {
            std::string folded(text);
            for (char& c : folded)
                c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
            return folded;
        };
        if (lower(header) == "general")
            current.clear();
        else if (lower(header) == "%general")
            current = Ascii(header.substr(1)) + u'/';
        else
            current = UnescapeKey(header) + u'/';
        sections.push_back(current);
    }

    // QSettings parses only one section for a lookup: the last one, in sort order, that sorts
    // before the full key. Another section there (e.g. [Settings\Abc]) hides the key from it.
    const std::u16string wantedSection = DecodeWhole(section) + u'/';
    const std::u16string key = wantedSection + DecodeWhole(name);
    std::u16string nearest;
    for (const auto& s : sections)
        if (s <= key && s > nearest)
            nearest = s;
    if (nearest != wantedSection)
        return std::nullopt;

    std::optional<std::string_view> found;
    for (const auto& entry : entries) {
        if (entry.Section != wantedSection)
            continue;
        const std::string_view entryKey = Trimmed(entry.Line.Text.substr(0, entry.Line.EqualsPos));
        if (entry.Section + UnescapeKey(entryKey) == key)
            found = entry.Line.Text.substr(entry.Line.EqualsPos + 1);
    }
    if (!found)
        return std::nullopt;
    const TIniText text = UnescapeValue(*found);
    if (text.IsList)
        throw ESettingsError(InvalidDataTypeText(std::string(name)));
    return ValueOf(text.Text, name);
}

namespace {

// A value of the remembered file; its errors name the file after their text, as the window's do.
std::optional<TSettingsValue> ReadFileValue(const std::string& file, std::string_view name)
{
    try {
        return ReadIniValue(FileBytes(file), SettingsSection, name);
    } catch (const ESettingsError& error) {
        throw ESettingsError(error.what() + (": " + file));
    }
}

} // namespace

std::optional<std::string> ReadRememberedHost()
{
    const std::string file = RememberedSettingsFile();
    const auto value = ReadFileValue(file, HostName);
    if (!value)
        return std::nullopt;
    if (value->Kind != TSettingsValue::TKind::Text)
        throw ESettingsError(InvalidDataTypeText(HostName) + ": " + file);
    return value->Data;
}

bool HasRememberedPassword()
{
    return ReadFileValue(RememberedSettingsFile(), PasswordName).has_value();
}

std::optional<std::string> ReadRememberedPassword(
    const std::string& host, std::chrono::steady_clock::time_point deadline)
{
    const std::string file = RememberedSettingsFile();
    const auto value = ReadFileValue(file, PasswordName);
    if (!value)
        return std::nullopt;
    // A plain string is taken as it stands, as the window takes it.
    if (value->Kind == TSettingsValue::TKind::Text)
        return value->Data;
    if (value->Data != SecretStoreTag) {
        throw ESettingsError(GetDataFailedText(PasswordName)
            + ": the password is kept in a form this program cannot read");
    }
    return LookupPassword(file, host, deadline);
}
