/*
 * Builds a throwaway set of keys and certificates by running the openssl command line tool once or
 * twice for each. All paths lie in the TestPki's temporary folder, so the files belong to that
 * object. Both CAs are made first, because each issued certificate is signed with the first CA's
 * files. The steps are chained with &&, so the first failure ends the run and the caller gets null
 * instead of a partial set.
 */
#include "tests/support/certs.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/process.h"

namespace kestrix::test {

namespace {

// Shared by every key made here. -nodes leaves the key unencrypted, so openssl does not stop to
// ask for a passphrase.
const std::vector<std::string> kEcKey = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};

// Takes the arguments by value because it puts the program path in front; after that args[1] is
// the subcommand, such as "req", named in the failure message.
bool openssl(std::vector<std::string> args) {
    args.insert(args.begin(), "/usr/bin/openssl");
    int code = run_command(args);
    if (code != 0) ADD_FAILURE() << "openssl " << args[1] << " failed with " << code;
    return code == 0;
}

bool make_ca(const std::string& cert, const std::string& key, const std::string& name) {
    std::vector<std::string> a = {"req", "-x509"};
    a.insert(a.end(), kEcKey.begin(), kEcKey.end());
    a.insert(a.end(), {"-keyout", key, "-out", cert, "-days", "3", "-subj", "/CN=" + name, "-addext",
                       "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
    return openssl(a);
}

// Works in two steps: "req" makes the key and a signing request, then "x509" signs that request
// with the CA. cert and key receive their paths before anything can fail, so a set path does not
// prove that the file exists.
bool issue(const TestPki& pki, const std::string& stem, const std::string& cn, const std::string& ext,
           std::string& cert, std::string& key) {
    cert = pki.dir.file(stem + ".pem");
    key = pki.dir.file(stem + ".key");
    std::string csr = pki.dir.file(stem + ".csr");
    std::string ext_file = pki.dir.file(stem + ".ext");
    // The extensions go through a file because "x509 -req" reads them from -extfile.
    if (!write_file(ext_file, ext)) return false;
    std::vector<std::string> a = {"req", "-new"};
    a.insert(a.end(), kEcKey.begin(), kEcKey.end());
    a.insert(a.end(), {"-keyout", key, "-out", csr, "-subj", "/CN=" + cn});
    return openssl(a) && openssl({"x509", "-req", "-in", csr, "-CA", pki.ca_cert, "-CAkey", pki.ca_key,
                                  "-CAcreateserial", "-out", cert, "-days", "3", "-extfile", ext_file});
}

}  // namespace

std::unique_ptr<TestPki> make_test_pki() {
    auto pki = std::make_unique<TestPki>();
    pki->ca_cert = pki->dir.file("ca.pem");
    pki->ca_key = pki->dir.file("ca.key");
    pki->other_ca_cert = pki->dir.file("other-ca.pem");
    pki->other_ca_key = pki->dir.file("other-ca.key");
    pki->self_signed_cert = pki->dir.file("self.pem");
    pki->self_signed_key = pki->dir.file("self.key");
    const std::string server_ext =
        "subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n";
    std::vector<std::string> self = {"req", "-x509"};
    self.insert(self.end(), kEcKey.begin(), kEcKey.end());
    self.insert(self.end(), {"-keyout", pki->self_signed_key, "-out", pki->self_signed_cert, "-days", "3", "-subj",
                             "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"});
    bool ok = make_ca(pki->ca_cert, pki->ca_key, "Kestrix Test CA") &&
              make_ca(pki->other_ca_cert, pki->other_ca_key, "Kestrix Other CA") &&
              issue(*pki, "server", "localhost", server_ext, pki->server_cert, pki->server_key) &&
              issue(*pki, "other-name", "other.example",
                    "subjectAltName=DNS:other.example\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n",
                    pki->other_name_cert, pki->other_name_key) &&
              issue(*pki, "client", "kestrix client", "basicConstraints=CA:FALSE\nextendedKeyUsage=clientAuth\n",
                    pki->client_cert, pki->client_key) &&
              openssl(self);
    if (!ok) return nullptr;
    return pki;
}

}  // namespace kestrix::test
