#include "testsupport/registry_fixture.h"

#include <cstdlib>
#include <stdexcept>

#include "platform/profile.h"
#include "platform/settings.h"

namespace TESTSUPPORT {

const char* const TempRegistry::kUninstallKey =
    "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\corvel";

TempRegistry::TempRegistry() : dir_("registry") {
    file_ = dir_.write("registry.ini", "");
    if (const char* prev = std::getenv("CORVEL_REGISTRY")) {
        hadPrevious_ = true;
        previous_ = prev;
    }
    ::setenv("CORVEL_REGISTRY", file_.c_str(), 1);
    reload();
}

TempRegistry::~TempRegistry() {
    if (hadPrevious_) ::setenv("CORVEL_REGISTRY", previous_.c_str(), 1);
    else ::unsetenv("CORVEL_REGISTRY");
    PLATFORM::ReloadSettings();
}

void TempRegistry::setDataLocation(const std::string& path) { set(kUninstallKey, "DataLocation", path); }

void TempRegistry::setInstallLocation(const std::string& path) { set(kUninstallKey, "InstallLocation", path); }

void TempRegistry::setStandIn(const std::string& name, const std::string& value) { set("Stand-in", name, value); }

void TempRegistry::set(const std::string& keyPath, const std::string& name, const std::string& value) {
    if (!PLATFORM::WritePrivateProfileString(keyPath.c_str(), name.c_str(), value.c_str(), file_))
        throw std::runtime_error("cannot write " + name + " to " + file_);
    reload();
}

void TempRegistry::remove(const std::string& keyPath, const std::string& name) {
    if (!PLATFORM::WritePrivateProfileString(keyPath.c_str(), name.empty() ? nullptr : name.c_str(), nullptr,
                                             file_))
        throw std::runtime_error("cannot change " + file_);
    reload();
}

void TempRegistry::reload() { PLATFORM::ReloadSettings(); }

}  // namespace TESTSUPPORT
