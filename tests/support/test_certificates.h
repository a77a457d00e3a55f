#pragma once
// Certificates for HTTPS tests on 127.0.0.1, made with the openssl tool when a test runs:
// throw-away certificate authorities, and server certificates for 127.0.0.1 (and localhost)
// signed by one of them. Each new authority is unrelated to every other, so a test can make
// a trusted and an untrusted one. Failures throw std::runtime_error with openssl's output.
//
// Threads: any; each call works in the folder it is given.

#include <filesystem>
#include <string>
#include <string_view>

namespace mavlin::testing {

struct CertificateAuthority {
  std::filesystem::path certificate;  // PEM, self-signed
  std::filesystem::path key;          // PEM, unencrypted
  std::string pem;                    // the text of `certificate`
};

struct ServerCertificate {
  std::filesystem::path certificate;  // PEM, for 127.0.0.1 and localhost
  std::filesystem::path key;          // PEM, unencrypted
};

// A new authority: "<name>-ca.pem" and "<name>-ca.key" in `folder`, valid from now for two days.
CertificateAuthority make_certificate_authority(const std::filesystem::path& folder, std::string_view name);

// A server certificate signed by `authority`: "<name>-server.pem" and "<name>-server.key" (with
// their helper files) in `folder`, valid from now for two days.
ServerCertificate make_server_certificate(const std::filesystem::path& folder, std::string_view name,
                                          const CertificateAuthority& authority);

// The build tree's test authority (test-keys/root.{pem,key}, made when the tree is configured),
// which test builds trust through MAVLIN_UPDATE_EXTRA_CA (cmake/BuildSettings.cmake); the
// shipped program never does.
CertificateAuthority test_build_authority();

}  // namespace mavlin::testing
