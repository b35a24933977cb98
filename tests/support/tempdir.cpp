/*
 * Creates a unique folder under TMPDIR, or /tmp when that is unset or empty, and removes it with
 * all its content on destruction, ignoring errors; write and read work on files in it by name.
 */
#include "testsupport/tempdir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace TESTSUPPORT {

TempDir::TempDir(const std::string& tag) {
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/corvel-" + tag + "-XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so templ ends up as the folder created.
    if (!::mkdtemp(&templ[0])) throw std::runtime_error("cannot create a temporary folder from " + templ);
    path_ = templ;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::write(const std::string& name, const std::string& content) const {
    std::string p = file(name);
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out.flush()) throw std::runtime_error("cannot write " + p);
    return p;
}

std::string TempDir::read(const std::string& name) const {
    // A missing file gives an empty string, not an exception.
    std::ifstream in(file(name), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace TESTSUPPORT
