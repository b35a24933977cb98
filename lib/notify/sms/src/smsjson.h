#pragma once
// Reading the providers' JSON answers.
#include <exception>

#include <Poco/Dynamic/Var.h>
#include <Poco/JSON/Object.h>

namespace LIBSMS {

// The object a value holds; throws Poco::BadCastException for any other value.
Poco::JSON::Object::Ptr JsonObject(const Poco::Dynamic::Var& value);
// "%s(%d) %s" at level 3 under the process default module with the failure's message text.
void LogParseFailure(const char* function, int line, const std::exception& failure);

}  // namespace LIBSMS
