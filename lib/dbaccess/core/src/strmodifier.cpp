/*
 * Holds the character sets used to filter text and the rules StrModifier applies to a new text
 * against the old one: delete, allow, reject, length and case. It also has helpers to keep only
 * some characters and to escape or unescape the five XML entities. FilenameStrModifier cuts a path
 * to its last component and keeps only file-name characters before the base rules run.
 */
#include "dbaccess/strmodifier.h"

namespace PELMORA {

#define CORVEL_DIGITS_LETTERS "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"

const char* const kDigitChars = "0123456789";
const char* const kDtmfChars = "0123456789abcdABCD*#";
const char* const kPriceChars = ".,0123456789";
const char* const kPrintableChars = " '~!@#$%^&*\\/()_+-=[]{}:;,.<>|?" CORVEL_DIGITS_LETTERS;
const char* const kFilepathChars = " ~!:.\\()[]_-&" CORVEL_DIGITS_LETTERS;
const char* const kFilenameChars = " ~!.()[]_-" CORVEL_DIGITS_LETTERS;

#undef CORVEL_DIGITS_LETTERS

namespace {

// Entity table of the XML escapes; "&" first so later entities are not escaped again.
const struct {
    const char* entity;
    const char* character;
} kXmlEntities[] = {
    {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"", ""},
};

// Replaces left to right without overlap, and replaced text is not scanned again; an empty from
// returns the text unchanged and avoids an endless loop.
std::string ReplaceAll(const std::string& text, const std::string& from, const std::string& to) {
    if (from.empty()) return text;
    std::string out;
    std::string::size_type pos = 0;
    for (;;) {
        std::string::size_type hit = text.find(from, pos);
        if (hit == std::string::npos) break;
        out.append(text, pos, hit - pos);
        out += to;
        pos = hit + from.size();
    }
    out.append(text, pos, std::string::npos);
    return out;
}

bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }

}  // namespace

void StrModifier::Reset() {
    caseMode = 0;
    maxLength = 0;
    minLength = 0;
    rejectChars.clear();
    deleteChars.clear();
    allowedChars.clear();
}

void StrModifier::CopyRules(const StrModifier& other) {
    caseMode = other.caseMode;
    rejectChars = other.rejectChars;
    maxLength = other.maxLength;
    minLength = other.minLength;
    deleteChars = other.deleteChars;
    allowedChars = other.allowedChars;
}

// Returns the text to store; changed is true only when the new text was accepted by the full rule
// path.
std::string StrModifier::Modify(const std::string& newText, const std::string& oldText, bool& changed) {
    changed = false;
    if (newText == oldText) return newText;
    if (newText.empty()) {
        // An empty text is accepted only when minLength or maxLength is 0; otherwise the old text
        // is kept.
        if (minLength == 0 || maxLength == 0) {
            changed = true;
            return newText;
        }
        return oldText;
    }
    std::string t = newText;
    // Deleted characters are removed before the allowed and rejected checks, so they cannot cause
    // a rejection.
    if (!deleteChars.empty()) {
        std::string kept;
        kept.reserve(t.size());
        for (char c : t)
            if (deleteChars.find(c) == std::string::npos) kept += c;
        t.swap(kept);
    }
    // A single character outside allowedChars, or inside rejectChars, rejects the whole text and
    // the old one is returned.
    if (!allowedChars.empty() && t.find_first_not_of(allowedChars) != std::string::npos) return oldText;
    if (!rejectChars.empty() && t.find_first_of(rejectChars) != std::string::npos) return oldText;
    // Length limits apply only when maxLength is non-zero, so minLength alone is never enforced. A
    // text that is too long is returned at once, cut to maxLength.
    if (maxLength != 0) {
        if (t.size() > maxLength) return t.substr(0, maxLength);
        if (t.size() < minLength) return oldText;
    }
    switch (caseMode) {
    case 1:
        for (char& c : t)
            if (IsLower(c)) c = static_cast<char>(c - 'a' + 'A');
        break;
    // Mode 2 lower-cases; mode 3 also capitalises the first letter, so "hELLO" becomes "Hello".
    case 2:
    case 3:
        for (char& c : t)
            if (IsUpper(c)) c = static_cast<char>(c - 'A' + 'a');
        if (caseMode == 3 && !t.empty() && IsLower(t[0])) t[0] = static_cast<char>(t[0] - 'a' + 'A');
        break;
    default:
        break;
    }
    changed = true;
    return t;
}

// Keeps the characters found in keep, in their original order.
std::string StrModifier::KeepOnly(const std::string& text, const std::string& keep) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (keep.find(c) != std::string::npos) out += c;
    return out;
}

std::string StrModifier::EscapeXml(const std::string& text) {
    std::string out = text;
    // Stops at the sentinel entry whose entity is empty.
    for (const auto* e = kXmlEntities; e->entity[0] != '\0'; ++e) out = ReplaceAll(out, e->character, e->entity);
    return out;
}

std::string StrModifier::UnescapeXml(const std::string& text) {
    std::string out = text;
    for (const auto* e = kXmlEntities; e->entity[0] != '\0'; ++e) out = ReplaceAll(out, e->entity, e->character);
    return out;
}

std::string FilenameStrModifier::Modify(const std::string& newText, const std::string& oldText, bool& changed) {
    // Only the part after the last backslash is used, and characters outside kFilenameChars are
    // dropped, so "C:\dir\a?b.txt" becomes "ab.txt" before the base rules run.
    std::string::size_type slash = newText.rfind('\\');
    std::string name = slash == std::string::npos ? newText : newText.substr(slash + 1);
    return StrModifier::Modify(KeepOnly(name, kFilenameChars), oldText, changed);
}

}  // namespace PELMORA
