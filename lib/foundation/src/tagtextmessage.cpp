// Text form of tagged messages: writer, escapes and the line parser.
#include "foundation/tagtextmessage.h"

#include "foundation/constants.h"
#include "platform/crt.h"

#include <charconv>
#include <cstring>

namespace PLUTIL {

namespace {

constexpr size_t kEscapedCount = sizeof(kEscapedCharacters) - 1;

// One flag per byte value: written as an escape.
struct EscapeTable {
    bool escaped[256] = {};
    constexpr EscapeTable()
    {
        for (size_t i = 0; i < kEscapedCount; ++i)
            escaped[static_cast<unsigned char>(kEscapedCharacters[i])] = true;
    }
};
constexpr EscapeTable kEscapeTable;

bool IsEscaped(char c)
{
    return kEscapeTable.escaped[static_cast<unsigned char>(c)];
}

// Appends a number in decimal.
template <typename T>
void AppendDecimal(std::string& out, T value)
{
    char digits[16];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

// True when "&#" occurs in the length characters at text.
bool HasEscape(const char* text, size_t length)
{
    for (size_t i = 0; i + 1 < length; ++i) {
        if (text[i] == '&' && text[i + 1] == '#')
            return true;
    }
    return false;
}

// How the value scan of the parser treats each byte: the end of a value ("=", CR, LF and the
// end of the line), a separator, or any other byte.
enum : uint8_t { kScanPlain = 0, kScanStop = 1, kScanSeparator = 2 };
struct ValueScan {
    uint8_t kind[256] = {};
    constexpr ValueScan()
    {
        kind[static_cast<unsigned char>('=')] = kScanStop;
        kind[static_cast<unsigned char>('\r')] = kScanStop;
        kind[static_cast<unsigned char>('\n')] = kScanStop;
        kind[0] = kScanStop;
        kind[static_cast<unsigned char>('&')] = kScanSeparator;
    }
};
constexpr ValueScan kValueScan;

// The tag number of a name (atol of the text from name on): plain digits up to the "=" are read
// here, anything else (blanks, a sign, ten digits or more) by atol.
int32_t TagNumber(const char* name, const char* equals)
{
    const size_t length = static_cast<size_t>(equals - name);
    if (length > 0 && length <= 9) {
        int32_t value = 0;
        const char* p = name;
        for (; p < equals && *p >= '0' && *p <= '9'; ++p)
            value = value * 10 + (*p - '0');
        if (p == equals)
            return value;
    }
    return PLATFORM::Atol(name);
}

}  // namespace

TagTextMessage::TagTextMessage(int32_t messageType) : TagMessage(messageType) {}

TagTextMessage::TagTextMessage(const char* line) : TagMessage(0)
{
    Parse(line);
}

TagTextMessage::TagTextMessage(const std::string& line) : TagMessage(0)
{
    Parse(line.c_str());
}

TagTextMessage::TagTextMessage(const TagTextMessage& other) : TagMessage(other)
{
    m_length = other.m_length;
}

void TagTextMessage::OnTagAdded(const TagValue& value)
{
    InvalidateText(value);
}

void TagTextMessage::OnTagRemoved(const TagValue& value)
{
    InvalidateText(value);
}

void TagTextMessage::InvalidateText(const TagValue& value)
{
    // A value without bytes leaves no pair in the line, so the text stays as it is.
    if (value.GetSize() > 0)
        FreeBuffer();
}

char TagTextMessage::Separator() const
{
    return '&';
}

const char* TagTextMessage::Terminator() const
{
    return "\r\n";
}

const char* TagTextMessage::Prefix() const
{
    return "?id=";
}

std::string TagTextMessage::Escape(const std::string& text) const
{
    std::string out;
    out.reserve(text.size());
    size_t copied = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (!IsEscaped(c))
            continue;
        out.append(text, copied, i - copied);
        const int code = static_cast<unsigned char>(c);
        const char escape[5] = {'&', '#', static_cast<char>('0' + code / 10), static_cast<char>('0' + code % 10), ';'};
        out.append(escape, sizeof escape);
        copied = i + 1;
    }
    out.append(text, copied, std::string::npos);
    return out;
}

// Each "&#", two characters, ";" becomes the byte the two characters read as (removed when 0);
// the search for the next "&#" goes on one position behind the start of the one handled, so a
// byte produced here never starts another escape. One pass over the text.
std::string TagTextMessage::Unescape(const std::string& text) const
{
    std::string out;
    out.reserve(text.size());
    size_t copied = 0;  // text before this position is in out
    size_t start = text.find("&#");
    while (start != std::string::npos) {
        size_t searchFrom = start + 1;
        // The next ";" behind "&#" must stand exactly two characters behind it.
        if (start + 4 < text.size() && text[start + 2] != ';' && text[start + 3] != ';' && text[start + 4] == ';') {
            const auto byte = static_cast<unsigned char>(PLATFORM::Atoi(text.substr(start + 2, 2)));
            out.append(text, copied, start - copied);
            if (byte != 0)
                out += static_cast<char>(byte);
            copied = start + 5;
            // Replaced: the search goes on behind the new byte. Removed: the character that moved
            // into the escape's place is passed over.
            searchFrom = byte != 0 ? start + 5 : start + 6;
        }
        start = text.find("&#", searchFrom);
    }
    out.append(text, copied, std::string::npos);
    return out;
}

void TagTextMessage::AppendValue(std::string& line, const TagValue& value) const
{
    switch (value.GetKind()) {
    case TVK_INT:
    case TVK_LONG:
        AppendDecimal(line, static_cast<int32_t>(value.RawValue()));
        break;
    case TVK_UINT:
    case TVK_ULONG:
        AppendDecimal(line, value.RawValue());
        break;
    case TVK_STRING:
        line += Escape(value.RawText());
        break;
    default: {
        // Raw bytes: two upper-case hexadecimal digits each.
        static const char kHex[] = "0123456789ABCDEF";
        const uint8_t* data = value.GetData();
        for (uint32_t i = 0; i < value.GetSize(); ++i) {
            line += kHex[data[i] >> 4];
            line += kHex[data[i] & 0x0F];
        }
        break;
    }
    }
}

const char* TagTextMessage::SerializeText(const std::string& tail)
{
    std::string line;
    line.reserve(64 + 32 * m_tags.size());
    line += Prefix();
    AppendDecimal(line, m_messageType);
    for (const auto& entry : m_tags) {
        const TagValue& value = entry.second;
        if (value.GetSize() == 0)
            continue;
        line += Separator();
        AppendDecimal(line, value.GetTag());
        line += '=';
        AppendValue(line, value);
    }
    if (!tail.empty())
        line += tail;
    line += Terminator();

    FreeBuffer();
    m_length = static_cast<int32_t>(line.size());
    uint8_t* text = NewBuffer(line.size() + 1);
    if (text == nullptr)
        return nullptr;
    std::memcpy(text, line.c_str(), line.size() + 1);
    return reinterpret_cast<const char*>(text);
}

int32_t TagTextMessage::GetTextLength()
{
    if (!m_buffer)
        SerializeText(std::string());
    return m_length;
}

TagMessage TagTextMessage::ToTagMessage() const
{
    TagMessage message(m_messageType);
    for (const auto& entry : m_tags)
        message.AddTag(entry.second);
    return message;
}

// Reads the line literally; its quirks are part of the wire format:
//  - the type runs from behind "?id=" to the first "&" or CR;
//  - pairs start at the first "&" of the line; a pair's name runs to the next "=";
//  - a value runs to the next "=", CR or LF; when it is an "=", the last "&" before it starts the
//    next pair, and when there is no "&" in the value the line ends with this pair.
// The line is read where it stands, as if it ended in CR LF (the terminator is never part of a
// type, name or value). Only called by the constructors, so the prefix, separator and
// terminator are this class's own.
void TagTextMessage::Parse(const char* line)
{
    if (line == nullptr)
        return;
    // Lines mostly start with the prefix.
    const char* id = std::strncmp(line, "?id=", 4) == 0 ? line : std::strstr(line, "?id=");
    if (id == nullptr)
        return;
    const char* typeStart = id + 4;
    const char* typeEnd = typeStart;
    while (*typeEnd != '\0' && *typeEnd != '&' && *typeEnd != '\r')
        ++typeEnd;
    m_messageType = PLATFORM::Atol(std::string(typeStart, typeEnd));

    const char* d = std::strchr(line, '&');
    if (d == nullptr)
        return;
    const char* equals = std::strchr(d + 1, '=');
    for (;;) {
        // Without an "=" behind d there is none behind any later "&" either: no pair is left.
        if (equals == nullptr)
            return;
        const char* valueStart = equals + 1;
        // The first "=", CR or LF of the value, or the end (where the CR LF would stand); on the
        // way, the last "&" and whether an escape starts.
        const char* f = valueStart;
        const char* lastSeparator = nullptr;
        bool escaped = false;
        for (;; ++f) {
            const uint8_t kind = kValueScan.kind[static_cast<unsigned char>(*f)];
            if (kind == kScanPlain)
                continue;
            if (kind == kScanStop)
                break;
            lastSeparator = f;
            if (f[1] == '#')
                escaped = true;
        }
        const char* valueEnd = f;
        bool lastPair = true;
        const char* next = d;
        // The first "=" behind the next pair's "&": this pair's own when that "&" stands in
        // the name, else f (no "=" lies between the value's start and f).
        const char* nextEquals = f;
        if (*f == '=') {
            // The last "&" before f; d is one, so the search stops there at the latest.
            const char* a = lastSeparator;
            if (a == nullptr) {
                a = equals - 1;
                while (*a != '&')
                    --a;
            }
            if (a != d) {
                valueEnd = a < valueStart ? valueStart : a;
                lastPair = false;
                next = a;
                if (a < equals)
                    nextEquals = equals;
            }
        }
        // Both name and value must be non-empty. The name is read where it stands: the "=" behind
        // it ends the number as the end of the name would.
        if (equals > d + 1 && valueEnd > valueStart) {
            const int32_t tag = TagNumber(d + 1, equals);
            const size_t length = static_cast<size_t>(valueEnd - valueStart);
            // An escape found by the scan may lie behind the value's end: check the value alone.
            if (escaped && HasEscape(valueStart, length)) {
                const std::string unescaped = Unescape(std::string(valueStart, length));
                AddText(tag, unescaped.c_str(), std::strlen(unescaped.c_str()));
            } else {
                AddText(tag, valueStart, length);
            }
        }
        if (lastPair)
            return;
        d = next;
        equals = nextEquals;
    }
}

}  // namespace PLUTIL
