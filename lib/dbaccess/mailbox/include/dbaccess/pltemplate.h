#pragma once
// Template entries (a file path with a disabled flag) and item entries (a data text with a
// description) of a mailbox, and their position-keyed lists.
#include <cstdint>
#include <map>
#include <string>

#include <Poco/MongoDB/Array.h>
#include <Poco/MongoDB/Document.h>

#include "dbaccess/fields.h"
#include "dbaccess/mongodbbase.h"

namespace DBACCESS {

class PLTemplate : public MongoDBBase {
public:
    ValueVar<bool> disabled;
    BaseStrVar<FilepathStrModifier> filepath;  // held lower-cased
    ValueVar<int32_t> pos;                     // read-only once loaded from a document

    PLTemplate();
    PLTemplate(const PLTemplate&) = default;
    PLTemplate& operator=(const PLTemplate&) = default;
    ~PLTemplate() override = default;

    void Init() override;
    // The three keys load their fields; every key counts as taken (unknown ones are dropped).
    bool SetField(const std::string& key, const std::string& text) override;
    // {"disabled", "filepath", "pos"}.
    Poco::MongoDB::Document::Ptr ToDocument() const;
};

class PLItem : public MongoDBBase {
public:
    BaseStrVar<SafeStrModifier> data;
    BaseStrVar<SafeStrModifier> description;
    ValueVar<int32_t> pos;  // read-only once loaded from a document

    PLItem();
    PLItem(const PLItem&) = default;
    PLItem& operator=(const PLItem&) = default;
    ~PLItem() override = default;

    void Init() override;
    bool SetField(const std::string& key, const std::string& text) override;
    // {"data", "description", "pos"}.
    Poco::MongoDB::Document::Ptr ToDocument() const;
};

class PLTemplateIndex {
public:
    uint32_t capacity = 20;
    std::map<int32_t, PLTemplate> entries;  // by position, ascending

    PLTemplateIndex() = default;
    PLTemplateIndex(const PLTemplateIndex&) = default;
    PLTemplateIndex& operator=(const PLTemplateIndex&) = default;
    virtual ~PLTemplateIndex() = default;

    // A copy at the lowest free position (a loaded template keeps its own); false when full.
    bool Add(const PLTemplate& entry);
    // Adds the array's elements; elements that cannot be read are skipped. Not emptied first.
    void FromArray(const Poco::MongoDB::Array::Ptr& array);
    // Entries with a position of 0 or more and a file path, keyed "0", "1", ...
    Poco::MongoDB::Array::Ptr ToArray() const;
    void Clear() { entries.clear(); }
};

class PLItemIndex {
public:
    uint32_t capacity = 10;
    std::map<int32_t, PLItem> entries;  // by position, ascending

    PLItemIndex() = default;
    PLItemIndex(const PLItemIndex&) = default;
    PLItemIndex& operator=(const PLItemIndex&) = default;
    virtual ~PLItemIndex() = default;

    // A copy at the lowest free position (a loaded item keeps its own); false when full.
    bool AddNext(const PLItem& item);
    // A copy at the item's own position: false for a negative position, or for a free position
    // when the list is full; an entry already at that position takes over the item's values.
    bool Add(const PLItem& item);
    void FromArray(const Poco::MongoDB::Array::Ptr& array);
    // Entries with a position of 0 or more and a data or description text, keyed "0", "1", ...
    Poco::MongoDB::Array::Ptr ToArray() const;
};

}  // namespace DBACCESS
