#pragma once
// The selector of a document by the text of its ObjectId.
#include <string>

#include <Poco/MongoDB/Document.h>
#include <Poco/MongoDB/ObjectId.h>

#include "dbaccess/fields.h"

namespace DBACCESS {

// {"_id": ObjectId(id)}; an id that is not 24 hexadecimal digits is matched as a string.
inline Poco::MongoDB::Document ObjectIdSelector(const std::string& id) {
    Poco::MongoDB::Document selector;
    if (id.size() == 24 && id.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos)
        selector.add("_id", Poco::MongoDB::ObjectId::Ptr(new Poco::MongoDB::ObjectId(PELMORA::fields_detail::Lower(id))));
    else
        selector.add("_id", id);
    return selector;
}

}  // namespace DBACCESS
