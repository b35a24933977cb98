/*
 * Holds a person's name as display strings and writes a MongoDB document in which the keypad and
 * lower-case forms are recomputed from those display strings, not taken from the stored
 * first_dtmf, lc_first, last_dtmf and lc_last fields. Fields are loaded by key through a
 * FieldList, and FirstLast and LastFirst join the two display parts, leaving out the separator
 * when either part is empty.
 */
#include "dbaccess/plname.h"

#include "dbaccess/fieldlist.h"
#include "foundation/helpers.h"

namespace DBACCESS {

namespace {

// Takes at most the first three characters, so "Al" is passed whole to LettersToDigits and an
// empty name passes an empty string.
std::string KeypadPrefix(const std::string& display) { return PLUTIL::LettersToDigits(display.substr(0, 3)); }

// Drops the separator when one side is empty: Joined("Smith", ", ", "") gives "Smith", and two
// empty sides give an empty string.
std::string Joined(const std::string& a, const std::string& separator, const std::string& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return a + separator + b;
}

}  // namespace

void PLName::Init() {
    first_display = BaseStrVar<PrintableStrModifier>("first_display", "", 24, PrintableStrModifier());
    first_dtmf = BaseStrVar<DTMFStrModifier>("first_dtmf", "", 24, DTMFStrModifier());
    lc_first = BaseStrVar<PrintableStrModifier>("lc_first", "", 24, PrintableStrModifier());
    last_display = BaseStrVar<PrintableStrModifier>("last_display", "", 24, PrintableStrModifier());
    last_dtmf = BaseStrVar<DTMFStrModifier>("last_dtmf", "", 24, DTMFStrModifier());
    lc_last = BaseStrVar<PrintableStrModifier>("lc_last", "", 24, PrintableStrModifier());
    title = BaseStrVar<PrintableStrModifier>("title", "", 29, PrintableStrModifier());
    lc_first.preCase = -1;
    lc_last.preCase = -1;
}

// Returns false whatever the FieldList reports for the key.
bool PLName::SetField(const std::string& key, const std::string& text) {
    FieldList{first_display, first_dtmf, lc_first, last_display, last_dtmf, lc_last, title}.SetField(key, text);
    return false;
}

Poco::MongoDB::Document::Ptr PLName::ToDocument() const {
    Poco::MongoDB::Document::Ptr doc = new Poco::MongoDB::Document();
    doc->add("first_display", first_display.value);
    doc->add("first_dtmf", KeypadPrefix(first_display.value));
    doc->add("lc_first", PLUTIL::ToLower(first_display.value));
    doc->add("last_display", last_display.value);
    doc->add("last_dtmf", KeypadPrefix(last_display.value));
    doc->add("lc_last", PLUTIL::ToLower(last_display.value));
    doc->add("title", title.value);
    return doc;
}

std::string PLName::FirstLast() const { return Joined(first_display.value, " ", last_display.value); }

std::string PLName::LastFirst() const { return Joined(last_display.value, ", ", first_display.value); }

}  // namespace DBACCESS
