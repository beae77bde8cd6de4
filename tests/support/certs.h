// A small certificate authority for TLS tests, made with the openssl command in a temporary
// folder: a CA, certificates it issued (server for localhost and 127.0.0.1, server for another
// name, client) and a self-signed server certificate. Keys are unencrypted PEM.
#pragma once

#include <memory>
#include <string>

#include "tests/support/tempdir.h"

namespace kestrix::test {

struct TestPki {
    TempDir dir;
    std::string ca_cert, ca_key;
    std::string other_ca_cert, other_ca_key;    // a CA that issued nothing used here
    std::string server_cert, server_key;        // localhost and 127.0.0.1, issued by the CA
    std::string other_name_cert, other_name_key;  // other.example only, issued by the CA
    std::string self_signed_cert, self_signed_key;  // localhost and 127.0.0.1, self-signed
    std::string client_cert, client_key;        // client certificate issued by the CA
};

// Makes the whole set; fails the test and gives nothing when openssl fails.
std::unique_ptr<TestPki> make_test_pki();

}  // namespace kestrix::test
