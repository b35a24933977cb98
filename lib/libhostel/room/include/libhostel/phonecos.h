#pragma once
// Class of service last posted to the switch per extension: kept in the room mailbox's "restrict"
// and in PHONSTAT.INI (data folder "\DATABASE"), one section per extension with "CRL" and
// "LastUpdate".
#include <cstdint>
#include <map>
#include <string>

#include "foundation/tracelog.h"

// Path of PHONSTAT.INI in the code's own (Windows) form.
std::string PhoneStateFile();

// One extension's entry.
class PhoneState {
public:
    PhoneState() = default;
    PhoneState(const std::string& crl, const std::string& lastUpdate) : crl(crl), lastUpdate(lastUpdate) {}
    PhoneState(const PhoneState&) = default;
    PhoneState& operator=(const PhoneState&) = default;
    virtual ~PhoneState() = default;

    std::string crl;         // "CRL"
    std::string lastUpdate;  // "LastUpdate", "%Y%m%d%H%M"
};

class PhoneCollection {
public:
    PhoneCollection() = default;
    virtual ~PhoneCollection() = default;

    // Reads every section of PHONSTAT.INI into the map (an extension already there keeps its
    // entry). False when the file is missing or has no section; the map then stays as it was.
    bool load();
    // Records value for the extension in the map and in the file, stamped with the local time.
    // True when the entry was added or replaced; false (nothing changed) for an empty extension or
    // an extension or value holding a control character or "]", which could forge a section or key
    // (traced under the log id).
    bool stateSet(const std::string& extension, const std::string& value,
                  int32_t logId = PLUTIL::kDefaultModule);

    const std::map<std::string, PhoneState>& states() const { return phones_; }
    bool loaded() const { return loaded_; }

private:
    std::map<std::string, PhoneState> phones_;
    bool loaded_ = false;
};

// The current class of service of one extension: the room mailbox's "restrict" when the mailbox
// exists, else the extension's "CRL" in PHONSTAT.INI, else empty. A mailbox read the database
// failed gives no value at all (the file may hold an older one): readFailed tells it.
class PhoneCOS {
public:
    explicit PhoneCOS(const std::string& extension);
    virtual ~PhoneCOS() = default;

    std::string cosGet() const { return cos_; }
    std::string lastUpdateGet() const { return lastUpdate_; }
    bool readFailed() const { return readFailed_; }

private:
    std::string cos_;
    std::string lastUpdate_;
    bool readFailed_ = false;
};
