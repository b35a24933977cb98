// Masking of secrets in texts that are logged or pushed.
#include "foundation/mask.h"

#include <cctype>
#include <cstddef>

namespace PLUTIL {

const char* const kSecretMask = "****";

namespace {

char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool IsKeyChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
}

bool IsSpace(char c) { return c == ' ' || c == '\t'; }

std::string LowerCopy(const std::string& text) {
    std::string out(text);
    for (char& c : out) c = Lower(c);
    return out;
}

bool StartsWithNoCase(const std::string& text, std::size_t at, const char* word) {
    for (std::size_t i = 0; word[i] != '\0'; ++i) {
        if (at + i >= text.size() || Lower(text[at + i]) != word[i]) return false;
    }
    return true;
}

// End of an unquoted value starting at pos.
std::size_t ValueEnd(const std::string& text, std::size_t pos) {
    while (pos < text.size()) {
        char c = text[pos];
        if (IsSpace(c) || c == '\r' || c == '\n' || c == '&' || c == ',' || c == ';' || c == '}' ||
            c == ']' || c == ')' || c == '"' || c == '\'' || c == '<')
            break;
        ++pos;
    }
    return pos;
}

// End of a quoted value whose opening quote is at pos - 1; backslash escapes are skipped.
std::size_t QuotedEnd(const std::string& text, std::size_t pos, char quote) {
    while (pos < text.size() && text[pos] != quote) {
        if (text[pos] == '\\' && pos + 1 < text.size()) ++pos;
        ++pos;
    }
    return pos;
}

// Masks the value that starts at pos (after the separator and blanks); returns where to go on.
std::size_t MaskValueAt(std::string& out, std::size_t pos) {
    if (pos >= out.size()) return pos;
    // An object: its own keys are looked at one by one.
    if (out[pos] == '{') return pos;
    // \"value\": JSON text carried inside a JSON string.
    if (out[pos] == '\\' && pos + 1 < out.size() && out[pos + 1] == '"') {
        std::size_t start = pos + 2;
        std::size_t end = out.find("\\\"", start);
        if (end == std::string::npos) end = ValueEnd(out, start);
        if (end == start) return start;
        out.replace(start, end - start, kSecretMask);
        return start + std::string(kSecretMask).size();
    }
    char quote = out[pos];
    if (quote == '"' || quote == '\'') {
        std::size_t end = QuotedEnd(out, pos + 1, quote);
        if (end > pos + 1) out.replace(pos + 1, end - pos - 1, kSecretMask);
        return pos + 1 + (end > pos + 1 ? std::string(kSecretMask).size() : 0);
    }
    // "Authorization: Bearer abc": the scheme word stays, the credential goes.
    if (StartsWithNoCase(out, pos, "bearer ") || StartsWithNoCase(out, pos, "basic ")) {
        pos = out.find(' ', pos) + 1;
        while (pos < out.size() && IsSpace(out[pos])) ++pos;
    }
    std::size_t end = ValueEnd(out, pos);
    if (end == pos) return pos;
    out.replace(pos, end - pos, kSecretMask);
    return pos + std::string(kSecretMask).size();
}

void MaskKeyValues(std::string& out) {
    std::size_t i = 0;
    while (i < out.size()) {
        if (!IsKeyChar(out[i]) || (i > 0 && IsKeyChar(out[i - 1]))) {
            ++i;
            continue;
        }
        std::size_t keyEnd = i;
        while (keyEnd < out.size() && IsKeyChar(out[keyEnd])) ++keyEnd;
        std::string key = out.substr(i, keyEnd - i);
        std::size_t next = keyEnd;
        if (!IsSecretKey(key)) {
            i = next;
            continue;
        }
        // <key>value</key>
        if (i > 0 && out[i - 1] == '<' && keyEnd < out.size() && out[keyEnd] == '>') {
            std::size_t end = out.find('<', keyEnd + 1);
            if (end == std::string::npos) end = out.size();
            if (end > keyEnd + 1) out.replace(keyEnd + 1, end - keyEnd - 1, kSecretMask);
            i = keyEnd + 1;
            continue;
        }
        std::size_t pos = keyEnd;
        if (pos + 1 < out.size() && out[pos] == '\\' && out[pos + 1] == '"') pos += 2;   // \"key\"
        else if (pos < out.size() && (out[pos] == '"' || out[pos] == '\'')) ++pos;
        while (pos < out.size() && IsSpace(out[pos])) ++pos;
        if (pos < out.size() && (out[pos] == '=' || out[pos] == ':')) {
            ++pos;
            while (pos < out.size() && IsSpace(out[pos])) ++pos;
            i = MaskValueAt(out, pos);
        } else {
            i = next;
        }
    }
}

void MaskBearer(std::string& out) {
    for (const char* scheme : {"bearer ", "basic "}) {
        std::string lower = LowerCopy(out);
        std::size_t at = 0;
        while ((at = lower.find(scheme, at)) != std::string::npos) {
            if (at > 0 && IsKeyChar(lower[at - 1])) {
                ++at;
                continue;
            }
            std::size_t pos = at + std::char_traits<char>::length(scheme);
            while (pos < out.size() && IsSpace(out[pos])) ++pos;
            std::size_t end = ValueEnd(out, pos);
            if (end > pos && out.compare(pos, end - pos, kSecretMask) != 0) {
                out.replace(pos, end - pos, kSecretMask);
                lower = LowerCopy(out);
            }
            at = pos;
        }
    }
}

void MaskUrls(std::string& out) {
    std::size_t at = 0;
    while ((at = out.find("://", at)) != std::string::npos) {
        std::size_t hostStart = at + 3;
        std::size_t end = hostStart;
        while (end < out.size()) {
            char c = out[end];
            if (std::isspace(static_cast<unsigned char>(c)) || c == '"' || c == '\'' || c == '<' ||
                c == '>')
                break;
            ++end;
        }
        std::size_t authorityEnd = out.find_first_of("/?#", hostStart);
        if (authorityEnd == std::string::npos || authorityEnd > end) authorityEnd = end;
        // scheme://user:password@host
        std::size_t atSign = out.rfind('@', authorityEnd);
        if (atSign != std::string::npos && atSign >= hostStart) {
            std::size_t colon = out.find(':', hostStart);
            if (colon != std::string::npos && colon < atSign && atSign > colon + 1) {
                out.replace(colon + 1, atSign - colon - 1, kSecretMask);
                std::size_t delta = atSign - colon - 1;
                std::size_t added = std::string(kSecretMask).size();
                authorityEnd = authorityEnd - delta + added;
                end = end - delta + added;
            }
        }
        // A webhook URL carries its secret in the path: keep only scheme and host.
        std::string lower = LowerCopy(out.substr(hostStart, end - hostStart));
        if (lower.find("hook") != std::string::npos && authorityEnd < end) {
            std::string rest = "/" + std::string(kSecretMask);
            out.replace(authorityEnd, end - authorityEnd, rest);
            end = authorityEnd + rest.size();
        }
        at = end;
    }
}

}  // namespace

// A key names a secret when it holds one of the stems, or is one of the short words.
bool IsSecretKey(const std::string& key) {
    static const char* const kStems[] = {"password", "passwd", "passphrase", "pwd", "secret",
                                         "token", "apikey", "api_key", "api-key", "authorization",
                                         "credential", "webhook", "signature", "private_key",
                                         "privatekey", "sessionid", "session_id", "cookie"};
    static const char* const kWords[] = {"pass", "pin", "auth", "sig", "key", "x-api-key"};
    std::string lower = LowerCopy(key);
    for (const char* stem : kStems)
        if (lower.find(stem) != std::string::npos) return true;
    for (const char* word : kWords)
        if (lower == word) return true;
    return false;
}

std::string MaskSecret(const std::string& value) { return value.empty() ? std::string() : kSecretMask; }

std::string MaskSecrets(const std::string& text) {
    std::string out(text);
    MaskKeyValues(out);
    MaskBearer(out);
    MaskUrls(out);
    return out;
}

}  // namespace PLUTIL
