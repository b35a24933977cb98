#pragma once
// Small pieces shared by the room and driver sources for their trace lines.
#include <cstdio>
#include <exception>
#include <string>

#include <Poco/Exception.h>

#include "foundation/helpers.h"
#include "foundation/mask.h"

namespace PELMORA {
namespace HOSTEL {
namespace hostellog {

// Outside text (rooms, values of a request) for a trace line: control bytes as \xNN, so a text
// cannot start a line of its own.
inline std::string Printable(const std::string& text) { return PLUTIL::EscapeControls(text); }

// A write's error text for a trace line: the server may quote the document, secrets included.
inline std::string WriteError(const std::string& error) { return Printable(PLUTIL::MaskSecrets(error)); }

// The text of a database client's exception.
inline std::string DisplayText(const std::exception& e) {
    if (const auto* p = dynamic_cast<const Poco::Exception*>(&e)) return p->displayText();
    return e.what();
}

}  // namespace hostellog
}  // namespace HOSTEL
}  // namespace PELMORA
