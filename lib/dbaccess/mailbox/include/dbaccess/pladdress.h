#pragma once
// Address entries of a mailbox (extensions, message-waiting lamps, mailboxes, e-mail addresses,
// pagers, phones) and their position-ordered lists.
#include <cstdint>
#include <map>
#include <string>

#include <Poco/MongoDB/Array.h>
#include <Poco/MongoDB/Document.h>

#include "dbaccess/fields.h"
#include "dbaccess/mongodbbase.h"

namespace DBACCESS {

class PLAddress : public MongoDBBase {
public:
    BaseStrVar<PrintableStrModifier> definition;
    BaseStrVar<PrintableStrModifier> description;
    BaseStrVar<PrintableStrModifier> extra_data;  // written lower-cased
    ValueVar<int32_t> pos;                        // read-only once loaded from a document
    ValueVar<int32_t> rank;

    PLAddress();
    // An address whose definition is the text (filtered, marked modified).
    explicit PLAddress(const std::string& definitionText);
    PLAddress(const PLAddress&) = default;
    PLAddress& operator=(const PLAddress&) = default;
    ~PLAddress() override = default;

    void Init() override;
    // Every key counts as taken; unknown keys are dropped.
    bool SetField(const std::string& key, const std::string& text) override;

    // {"definition", "description", "extra_data" lower-cased, "pos", "rank"}.
    Poco::MongoDB::Document::Ptr ToDocument() const;
};

class PLAddressIndex {
public:
    uint32_t capacity = 30;
    std::map<int32_t, PLAddress> entries;  // by position, ascending

    PLAddressIndex() = default;
    PLAddressIndex(const PLAddressIndex&) = default;
    PLAddressIndex& operator=(const PLAddressIndex&) = default;
    virtual ~PLAddressIndex() = default;

    // Stores a copy at the lowest free position (a loaded address keeps its stored one). False
    // when the list is full or the position is not below the capacity.
    bool Add(const PLAddress& address);
    // Adds the array's entries (keys "0", "1", ...); refused ones are dropped. The list is not
    // emptied first. An element that is not a document throws.
    void FromArray(const Poco::MongoDB::Array::Ptr& array);
    // The entries with a position of 0 or more, in position order, keyed "0", "1", ...
    Poco::MongoDB::Array::Ptr ToArray() const;
    // The entry at that position, or nullptr.
    const PLAddress* At(int32_t position) const;
    void Clear() { entries.clear(); }
};

}  // namespace DBACCESS
