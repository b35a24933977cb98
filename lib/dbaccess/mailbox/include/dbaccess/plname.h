#pragma once
// The "name" sub-record of a mailbox (and of a guest): display names, title and the search forms
// of the names, which are always derived from the display names when the name is written.
#include <string>

#include <Poco/MongoDB/Document.h>

#include "dbaccess/fields.h"
#include "dbaccess/mongodbbase.h"

namespace DBACCESS {

class PLName : public MongoDBBase {
public:
    BaseStrVar<PrintableStrModifier> first_display;  // max 24
    BaseStrVar<PrintableStrModifier> last_display;   // max 24
    BaseStrVar<PrintableStrModifier> title;          // max 29
    BaseStrVar<DTMFStrModifier> first_dtmf;          // loaded, never written back as held
    BaseStrVar<DTMFStrModifier> last_dtmf;
    BaseStrVar<PrintableStrModifier> lc_first;       // lower-cased on every assignment
    BaseStrVar<PrintableStrModifier> lc_last;

    // The members are bare until Init runs (the owner calls it).
    PLName() = default;
    PLName(const PLName&) = default;
    PLName& operator=(const PLName&) = default;
    ~PLName() override = default;

    void Init() override;
    // The seven keys load their fields; every key counts as taken (unknown ones are dropped).
    bool SetField(const std::string& key, const std::string& text) override;

    // "first_display", "first_dtmf", "lc_first", "last_display", "last_dtmf", "lc_last", "title";
    // the dtmf forms are the keypad digits of the first three characters of the display name and
    // the lc forms the display name lower-cased.
    Poco::MongoDB::Document::Ptr ToDocument() const;

    // "First Last"; either alone when the other is empty.
    std::string FirstLast() const;
    // "Last, First"; either alone when the other is empty.
    std::string LastFirst() const;
};

}  // namespace DBACCESS
