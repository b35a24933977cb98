#pragma once
// A registry file of the test's own: written in a temporary folder and named by CORVEL_REGISTRY
// for as long as the object lives, so tests point the programs at their own folders and ports.
#include <string>
#include <vector>

#include "testsupport/tempdir.h"

namespace TESTSUPPORT {

// A registry file that cannot be used, and the sentence a program says about it.
struct UnusableRegistry {
    std::string name;  // of the case
    std::string file;  // the path to name in CORVEL_REGISTRY
    std::string said;  // the sentence, with its full stop
};
// The kinds of unusable file, made in the folder (which must exist): one that is missing, the
// folder itself, one with a line of plain text, one with a section name that does not end, a FIFO
// with no writer and /dev/zero.
std::vector<UnusableRegistry> UnusableRegistries(const std::string& folder);

class TempRegistry {
public:
    // The product's uninstall key, the section that holds DataLocation and InstallLocation.
    static const char* const kUninstallKey;

    // Starts with an empty registry file; the previous CORVEL_REGISTRY comes back on destruction.
    TempRegistry();
    ~TempRegistry();
    TempRegistry(const TempRegistry&) = delete;
    TempRegistry& operator=(const TempRegistry&) = delete;

    // Native path of the registry file.
    const std::string& file() const { return file_; }
    // A folder beside the registry file that lives as long as the object.
    const TempDir& dir() const { return dir_; }

    void setDataLocation(const std::string& path);     // DataLocation under kUninstallKey
    void setInstallLocation(const std::string& path);  // InstallLocation under kUninstallKey
    void setStandIn(const std::string& name, const std::string& value);  // [Stand-in]
    // Any value: keyPath is a full key path ("HKEY_LOCAL_MACHINE\Software\...").
    void set(const std::string& keyPath, const std::string& name, const std::string& value);
    // Removes a value; an empty name removes the whole key.
    void remove(const std::string& keyPath, const std::string& name = std::string());

private:
    void reload();

    TempDir dir_;
    std::string file_;
    bool hadPrevious_ = false;
    std::string previous_;
};

}  // namespace TESTSUPPORT
