/*
 * TempRegistry points CORVEL_REGISTRY at an empty ini file in its own temporary folder, keeping
 * any earlier value to restore, or unsetting it, on destruction. Each change is written into that
 * file with WritePrivateProfileString and followed by ReloadSettings, so settings read it at once.
 * UnusableRegistries creates files the registry reader must refuse and pairs each with its
 * expected message.
 */
#include "testsupport/registry_fixture.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include <sys/stat.h>

#include "platform/profile.h"
#include "platform/settings.h"

namespace TESTSUPPORT {

const char* const TempRegistry::kUninstallKey =
    "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\corvel";

TempRegistry::TempRegistry() : dir_("registry") {
    // The file starts empty, so only values set through this object are present.
    file_ = dir_.write("registry.ini", "");
    if (const char* prev = std::getenv("CORVEL_REGISTRY")) {
        hadPrevious_ = true;
        previous_ = prev;
    }
    ::setenv("CORVEL_REGISTRY", file_.c_str(), 1);
    // Settings are reloaded right away so they come from the new, empty file.
    reload();
}

TempRegistry::~TempRegistry() {
    if (hadPrevious_) ::setenv("CORVEL_REGISTRY", previous_.c_str(), 1);
    else ::unsetenv("CORVEL_REGISTRY");
    // Reloading after the restore returns settings to the earlier registry.
    PLATFORM::ReloadSettings();
}

void TempRegistry::setDataLocation(const std::string& path) { set(kUninstallKey, "DataLocation", path); }

void TempRegistry::setInstallLocation(const std::string& path) { set(kUninstallKey, "InstallLocation", path); }

void TempRegistry::setStandIn(const std::string& name, const std::string& value) { set("Stand-in", name, value); }

void TempRegistry::set(const std::string& keyPath, const std::string& name, const std::string& value) {
    // Throws when the write fails, before any reload.
    if (!PLATFORM::WritePrivateProfileString(keyPath.c_str(), name.c_str(), value.c_str(), file_))
        throw std::runtime_error("cannot write " + name + " to " + file_);
    reload();
}

void TempRegistry::remove(const std::string& keyPath, const std::string& name) {
    // A null value removes the name; an empty name becomes a null key, which in the profile API
    // removes the whole keyPath section.
    if (!PLATFORM::WritePrivateProfileString(keyPath.c_str(), name.empty() ? nullptr : name.c_str(), nullptr,
                                             file_))
        throw std::runtime_error("cannot change " + file_);
    reload();
}

void TempRegistry::reload() { PLATFORM::ReloadSettings(); }

std::vector<UnusableRegistry> UnusableRegistries(const std::string& folder) {
    const std::string text = folder + "/notes.ini";
    const std::string cut = folder + "/cut.ini";
    // notes.ini has a plain sentence on its third line; cut.ini opens a section without "]".
    for (const auto& file : {std::make_pair(text, "[Stand-in]\nMongoDB=127.0.0.1:1\nremember the milk\n"),
                             std::make_pair(cut, "[Stand-in\nMongoDB=127.0.0.1:1\n")}) {
        std::ofstream out(file.first, std::ios::binary | std::ios::trunc);
        out << file.second;
        if (!out.flush()) throw std::runtime_error("cannot write " + file.first);
    }
    const std::string missing = folder + "/absent.ini";
    // A FIFO with no writer would block a plain open; /dev/zero never ends.
    const std::string fifo = folder + "/fifo.ini";
    // An existing FIFO is accepted, so the function can run twice on one folder.
    if (::mkfifo(fifo.c_str(), 0600) != 0 && errno != EEXIST) throw std::runtime_error("cannot make " + fifo);
    // Each entry is a label, the path to load and the exact message expected; the folder itself
    // serves as the directory case.
    return {
        {"missing", missing, "Registry file " + missing + " cannot be read: No such file or directory."},
        {"a folder", folder, "Registry file " + folder + " cannot be read: Is a directory."},
        {"a line of text", text, "Registry file " + text + ", line 3 is not a section, a value or a comment."},
        {"a section without its end", cut,
         "Registry file " + cut + ", line 1 is a section name without its \"]\"."},
        {"a FIFO", fifo, "Registry file " + fifo + " cannot be read: Not a regular file."},
        {"a device that never ends", "/dev/zero", "Registry file /dev/zero cannot be read: Not a regular file."},
    };
}

}  // namespace TESTSUPPORT
