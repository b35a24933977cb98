// Text form of tagged messages: writer, escapes and the line parser.
#include "foundation/tagtextmessage.h"

#include "foundation/constants.h"
#include "platform/crt.h"

#include <cstdio>
#include <cstring>

namespace PLUTIL {

namespace {

constexpr size_t kEscapedCount = sizeof(kEscapedCharacters) - 1;

bool IsEscaped(char c)
{
    return std::memchr(kEscapedCharacters, c, kEscapedCount) != nullptr;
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
    for (char c : text) {
        if (IsEscaped(c)) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "&#%02d;", static_cast<int>(static_cast<unsigned char>(c)));
            out += escape;
        } else {
            out += c;
        }
    }
    return out;
}

std::string TagTextMessage::Unescape(const std::string& text) const
{
    std::string out(text);
    size_t start = out.find("&#");
    while (start != std::string::npos) {
        const size_t semicolon = out.find(';', start + 2);
        if (semicolon == start + 4) {
            const auto byte = static_cast<unsigned char>(PLATFORM::Atoi(out.substr(start + 2, 2)));
            if (byte == 0)
                out.erase(start, 5);
            else
                out.replace(start, 5, 1, static_cast<char>(byte));
        }
        start = out.find("&#", start + 1);
    }
    return out;
}

void TagTextMessage::AppendValue(std::string& line, const TagValue& value) const
{
    switch (value.GetKind()) {
    case TVK_INT:
    case TVK_LONG:
        line += std::to_string(static_cast<int32_t>(value.RawValue()));
        break;
    case TVK_UINT:
    case TVK_ULONG:
        line += std::to_string(value.RawValue());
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
    std::string line = Prefix();
    line += std::to_string(m_messageType);
    for (const auto& entry : m_tags) {
        const TagValue& value = entry.second;
        if (value.GetSize() == 0)
            continue;
        line += Separator();
        line += std::to_string(value.GetTag());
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

// Reads the line literally, as the hospitality servers' own parser does:
//  - the type runs from behind "?id=" to the first "&" or CR;
//  - pairs start at the first "&" of the line; a pair's name runs to the next "=";
//  - a value runs to the next "=", CR or LF; when it is an "=", the last "&" before it starts the
//    next pair, and when there is no "&" in the value the line ends with this pair.
void TagTextMessage::Parse(const char* line)
{
    if (line == nullptr)
        return;
    std::string text(line);
    text += Terminator();

    const std::string prefix = Prefix();
    const char separator = Separator();
    const size_t id = text.find(prefix);
    if (id == std::string::npos)
        return;
    const size_t typeStart = id + prefix.size();
    const char typeEnds[] = {separator, '\r', '\0'};
    const size_t typeEnd = text.find_first_of(typeEnds, typeStart);
    m_messageType = PLATFORM::Atol(text.substr(typeStart, typeEnd - typeStart));

    size_t d = text.find(separator);
    if (d == std::string::npos)
        return;
    for (;;) {
        const size_t equals = text.find('=', d + 1);
        if (equals == std::string::npos) {
            d = text.find(separator, d + 2);
            if (d == std::string::npos)
                return;
            continue;
        }
        const std::string name = text.substr(d + 1, equals - d - 1);
        const size_t valueStart = equals + 1;
        // Always found: the line ends in CR LF.
        const size_t f = text.find_first_of("=\r\n", valueStart);
        size_t valueEnd = f;
        bool lastPair = true;
        size_t next = d;
        if (text[f] == '=') {
            const size_t a = text.rfind(separator, f);  // never before d
            if (a != d) {
                valueEnd = a < valueStart ? valueStart : a;
                lastPair = false;
                next = a;
            }
        }
        const std::string value = text.substr(valueStart, valueEnd - valueStart);
        if (!name.empty() && !value.empty())
            SetString(PLATFORM::Atol(name), Unescape(value));
        if (lastPair)
            return;
        d = next;
    }
}

}  // namespace PLUTIL
