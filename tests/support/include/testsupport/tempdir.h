#pragma once
// A unique temporary folder for one test, removed with everything in it at the end.
#include <string>

namespace TESTSUPPORT {

class TempDir {
public:
    // Creates $TMPDIR (or /tmp) + "/corvel-" + tag + "-XXXXXX". Throws std::runtime_error on failure.
    explicit TempDir(const std::string& tag = "test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // Native path of the folder.
    const std::string& path() const { return path_; }
    // Native path of a name inside the folder ("a/b" allowed).
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Writes a file inside the folder (binary, exact bytes) and returns its native path.
    std::string write(const std::string& name, const std::string& content) const;
    // Reads a file inside the folder; empty when missing.
    std::string read(const std::string& name) const;

private:
    std::string path_;
};

}  // namespace TESTSUPPORT
