#pragma once
// Helpers of the mailbox records: the position-keyed lists as BSON arrays of sub-documents, and
// marking fields modified.
#include <cstdint>
#include <exception>
#include <map>
#include <string>

#include <Poco/MongoDB/Array.h>
#include <Poco/MongoDB/Document.h>

namespace DBACCESS {
namespace indexarray {

// The sub-document under key "i" of the array; throws (Poco::NotFoundException,
// Poco::BadCastException) when there is none or it is not a document.
inline Poco::MongoDB::Document::Ptr ElementDocument(const Poco::MongoDB::Array& array, std::size_t i) {
    return array.Document::get<Poco::MongoDB::Document::Ptr>(std::to_string(i));
}

// For the keys "0", "1", ... up to the element count: a fresh entry loaded from the element is
// handed to add. With skipBad, an element that cannot be read is skipped; otherwise the error
// reaches the caller.
template <class Entry, class Add>
void LoadEntries(const Poco::MongoDB::Array::Ptr& array, bool skipBad, Add add) {
    if (array.isNull()) return;
    const std::size_t n = array->size();
    for (std::size_t i = 0; i < n; ++i) {
        if (!skipBad) {
            Entry entry;
            entry.LoadSubDocument(ElementDocument(*array, i));
            add(entry);
            continue;
        }
        try {
            Entry entry;
            entry.LoadSubDocument(ElementDocument(*array, i));
            add(entry);
        } catch (const std::exception&) {
            // an element that is missing or not a document is left out
        }
    }
}

// One sub-document per entry in ascending position order, for entries with a position of 0 or
// more that write decides to keep; keyed "0", "1", ... counting only the written entries.
template <class Entry, class Keep>
Poco::MongoDB::Array::Ptr ToArray(const std::map<int32_t, Entry>& entries, Keep keep) {
    Poco::MongoDB::Array::Ptr array = new Poco::MongoDB::Array();
    int written = 0;
    for (const auto& e : entries) {
        if (e.second.pos.value < 0 || !keep(e.second)) continue;
        array->add(std::to_string(written++), e.second.ToDocument());
    }
    return array;
}

}  // namespace indexarray

// Sets the modified mark of every field given.
template <class... F>
void MarkModified(F&... fields) {
    ((fields.modified = true), ...);
}

}  // namespace DBACCESS
