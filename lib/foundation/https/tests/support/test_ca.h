#pragma once
// Test certificate authorities made at run time (OpenSSL API, EC P-256 keys) and the files tests need:
// a CA bundle to trust through SSL_CERT_FILE, and server certificates with their keys.
#include <Poco/Net/Context.h>

#include <memory>
#include <string>
#include <vector>

namespace HTTPSTEST {

// A fresh folder under the system temp folder, removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

struct IssuedCert {
    std::string certFile;  // PEM: the server certificate followed by its CA
    std::string keyFile;   // PEM private key
};

class TestCa {
public:
    explicit TestCa(const std::string& commonName);
    ~TestCa();
    TestCa(const TestCa&) = delete;
    TestCa& operator=(const TestCa&) = delete;

    // Writes the CA certificate as PEM (for SSL_CERT_FILE).
    void writeCaFile(const std::string& path) const;
    // Issues a server certificate whose subject alternative names are the given "DNS:..." / "IP:..."
    // entries; writes "<dir>/<stem>.crt" and "<dir>/<stem>.key".
    IssuedCert issue(const std::string& dir, const std::string& stem, const std::string& subjectAltNames) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Server context for a test HTTPS server (no client certificates asked).
Poco::Net::Context::Ptr ServerContext(const IssuedCert& cert);

}  // namespace HTTPSTEST
