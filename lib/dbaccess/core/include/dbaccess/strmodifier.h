#pragma once
// Character filters of the text fields: a rule object decides what a proposed text becomes
// against the field's current text. Texts are byte strings; case changes touch A-Z/a-z only.
#include <cstdint>
#include <string>

namespace PELMORA {

class StrModifier {
public:
    int caseMode = 0;          // 0 none, 1 upper, 2 lower, 3 lower then first upper
    std::string rejectChars;   // a text holding any of these is refused
    uint64_t maxLength = 0;    // 0: no length rules at all; else longer texts are cut
    uint64_t minLength = 0;    // shorter texts refused (only while maxLength is not 0)
    std::string deleteChars;   // removed from a proposed text before any test
    std::string allowedChars;  // a text holding anything else is refused

    StrModifier() = default;
    StrModifier(const StrModifier&) = default;
    StrModifier& operator=(const StrModifier&) = default;
    virtual ~StrModifier() = default;

    virtual void Reset();
    // The text the field is to hold; changed is true when that is an accepted new text.
    virtual std::string Modify(const std::string& newText, const std::string& oldText, bool& changed);
    virtual std::string KeepOnly(const std::string& text, const std::string& keep);
    virtual std::string EscapeXml(const std::string& text);
    virtual std::string UnescapeXml(const std::string& text);

    // Copies the six rule members only (the target keeps its class).
    void CopyRules(const StrModifier& other);
};

// Kept sets of the filter classes.
extern const char* const kDigitChars;      // the ten digits
extern const char* const kDtmfChars;       // digits, a-d, A-D, '*', '#'
extern const char* const kPriceChars;      // '.', ',' and the digits
extern const char* const kPrintableChars;  // 93 printable characters
extern const char* const kFilepathChars;   // 75 path characters
extern const char* const kFilenameChars;   // 72 file-name characters

// A filter that keeps only the characters of Set and then applies the common rules.
template <const char* const* Set>
class KeepSetStrModifier : public StrModifier {
public:
    using StrModifier::StrModifier;
    std::string Modify(const std::string& newText, const std::string& oldText, bool& changed) override {
        return StrModifier::Modify(KeepOnly(newText, *Set), oldText, changed);
    }
};

class NumberStrModifier : public KeepSetStrModifier<&kDigitChars> {};
class DTMFStrModifier : public KeepSetStrModifier<&kDtmfChars> {};
class PriceStrModifier : public KeepSetStrModifier<&kPriceChars> {};
class PrintableStrModifier : public KeepSetStrModifier<&kPrintableChars> {};
class SafeStrModifier : public KeepSetStrModifier<&kPrintableChars> {};
class FilepathStrModifier : public KeepSetStrModifier<&kFilepathChars> {};

class FilenameStrModifier : public StrModifier {
public:
    // Drops everything up to the last backslash, then keeps the file-name characters.
    std::string Modify(const std::string& newText, const std::string& oldText, bool& changed) override;
};

}  // namespace PELMORA

namespace DBACCESS {
using PELMORA::DTMFStrModifier;
using PELMORA::FilenameStrModifier;
using PELMORA::FilepathStrModifier;
using PELMORA::NumberStrModifier;
using PELMORA::PriceStrModifier;
using PELMORA::PrintableStrModifier;
using PELMORA::SafeStrModifier;
using PELMORA::StrModifier;
}  // namespace DBACCESS
