#pragma once
// Reading the providers' JSON answers.
#include <cstdint>
#include <exception>
#include <string>

#include <Poco/Dynamic/Var.h>
#include <Poco/JSON/Object.h>

namespace LIBSMS {

// The object a value holds; throws Poco::BadCastException for any other value.
Poco::JSON::Object::Ptr JsonObject(const Poco::Dynamic::Var& value);
// The error of a code key and its text and detail keys (code, text and detail of error); false
// when the code key is absent. An empty code leaves error as it is; the detail is read unless the
// last value read (the text, else the code) is empty.
template <class Error>
bool ReadError(const Poco::JSON::Object& answer, const char* codeKey, const char* textKey, const char* detailKey,
               Error& error) {
    if (!answer.has(codeKey)) return false;
    const Poco::Dynamic::Var code = answer.get(codeKey);
    if (code.isEmpty()) return true;
    error.code = code.convert<int32_t>();
    Poco::Dynamic::Var last = code;
    if (answer.has(textKey)) {
        last = answer.get(textKey);
        error.text = last.convert<std::string>();
    }
    if (answer.has(detailKey) && !last.isEmpty()) error.detail = answer.get(detailKey).convert<std::string>();
    return true;
}
// "%s(%d) %s" at level 3 under the process default module with the failure's message text.
void LogParseFailure(const char* function, int line, const std::exception& failure);

}  // namespace LIBSMS
