// PHONSTAT.INI and the current class of service of an extension.
#include "libhostel/phonecos.h"

#include <exception>

#include "dbaccess/plmailbox.h"
#include "foundation/helpers.h"
#include "foundation/plfunc.h"
#include "foundation/tracelog.h"
#include "hostellog.h"
#include "platform/profile.h"

namespace {

using PELMORA::HOSTEL::hostellog::Printable;

// Values read back are cut to this many characters.
constexpr std::size_t kMaxValue = 253;

// True when text may stand in PHONSTAT.INI as a section name or value.
bool Storable(const std::string& text) {
    // Empty text passes this check, which is why stateSet tests for an empty extension on its own;
    // a ']' would end a section name in the file.
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f || c == ']') return false;
    return true;
}

std::string ReadValue(const std::string& section, const char* key, const std::string& file) {
    // A missing section or key comes back as the empty default, so a phone without CRL or
    // LastUpdate gets empty fields rather than a failure.
    std::string value = PLATFORM::GetPrivateProfileString(section, key, "", file);
    if (value.size() > kMaxValue) value.resize(kMaxValue);
    return value;
}

}  // namespace

std::string PhoneStateFile() { return PLUTIL::GetDataPath("\\DATABASE", "PHONSTAT.INI"); }

bool PhoneCollection::load() {
    const std::string file = PhoneStateFile();
    std::vector<std::string> sections = PLATFORM::GetPrivateProfileSectionNames(file);
    // A missing or empty file yields no sections: the call fails and loaded_ keeps its earlier
    // value.
    if (sections.empty()) return false;
    // emplace keeps an entry that is already in phones_, so load never overwrites states set
    // before it.
    for (const std::string& extension : sections)
        phones_.emplace(extension, PhoneState(ReadValue(extension, "CRL", file), ReadValue(extension, "LastUpdate", file)));
    loaded_ = true;
    return true;
}

bool PhoneCollection::stateSet(const std::string& extension, const std::string& value, int32_t logId) {
    if (extension.empty() || !Storable(extension) || !Storable(value)) {
        TraceLogF(logId, PLUTIL::kTraceError,
                  "%s(%d) Phone state [%s] = [%s] not recorded: empty extension, or a control character or \"]\".",
                  PL_FUNC, __LINE__, Printable(extension).c_str(), Printable(value).c_str());
        return false;
    }
    // The stamp runs from year to minute, twelve digits, and is shared by the map entry and the
    // file.
    const std::string now = PLUTIL::FormatFileTime(PLUTIL::GetLocalFileTime(), "%Y%m%d%H%M");
    bool result = true;
    auto found = phones_.find(extension);
    // A new extension is inserted, and a known one has both fields updated in place.
    if (found == phones_.end()) {
        result = phones_.emplace(extension, PhoneState(value, now)).second;
    } else {
        found->second.crl = value;
        found->second.lastUpdate = now;
    }
    // Both keys are written to the file whether the entry was new or not, so the file follows the
    // map.
    const std::string file = PhoneStateFile();
    PLATFORM::WritePrivateProfileString(extension.c_str(), "CRL", value.c_str(), file);
    PLATFORM::WritePrivateProfileString(extension.c_str(), "LastUpdate", now.c_str(), file);
    return result;
}

PhoneCOS::PhoneCOS(const std::string& extension) {
    bool haveMailbox = false;
    try {
        DBACCESS::PLMailbox mailbox(extension);
        readFailed_ = mailbox.ReadFailed();
        // A mailbox of type -1 or with an empty number counts as absent, and the file is consulted
        // instead.
        if (!readFailed_ && mailbox.type.value != -1 && !mailbox.number.GetValue().empty()) {
            haveMailbox = true;
            cos_ = mailbox.room.restrict.GetValue();
            lastUpdate_ = PLUTIL::FormatFileTime(PLUTIL::GetLocalFileTime(), "%Y%m%d%H%M%S%s");
        }
    } catch (const std::exception& e) {
        LogDBError(PL_FUNC, __LINE__, DBACCESS::ExceptionText(e));
        readFailed_ = true;
    }
    if (haveMailbox) return;
    // The file is used only when the database answered and had no mailbox.
    if (readFailed_) {
        // Whether the room holds a value of its own is not known: the file's is not taken for it.
        LogDBError(PL_FUNC, __LINE__, "The class of service of " + Printable(extension) + " could not be read");
        return;
    }
    // Each construction reads the whole file again; an extension not found there leaves cos_ and
    // lastUpdate_ as they were.
    PhoneCollection phones;
    phones.load();
    auto found = phones.states().find(extension);
    if (found != phones.states().end()) {
        cos_ = found->second.crl;
        lastUpdate_ = found->second.lastUpdate;
    }
}
