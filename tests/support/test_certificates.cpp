/*
 * Makes short-lived keys and certificates for tests by running the openssl program. An authority
 * signs itself in one run. A server certificate takes two, a request and then its signing with the
 * authority's key, so the authority must be made first. These runs share one helper, which waits
 * for the child and turns a failure into an exception carrying the command and its output. An
 * authority that already lies in a folder fixed at build time can be loaded instead.
 */
#include "support/test_certificates.h"

#include <fstream>
#include <stdexcept>
#include <vector>

#include "platform/process.h"

namespace mavlin::testing {
namespace {

namespace fs = std::filesystem;

// Joins both output streams into one string in the order the pieces arrive; it is used only for
// the failure message.
class CollectOutput final : public platform::ChildIo {
 public:
  void on_output(platform::ChildStream, std::string_view bytes) override { text.append(bytes); }
  void on_output_end(platform::ChildStream, bool) override {}
  void on_input_failed(platform::InputStep, const std::string&) override {}
  std::string text;
};

void run_openssl(const fs::path& folder, const std::vector<std::string>& args) {
  platform::SpawnOptions options;
  options.working_folder = folder;
  auto child = platform::spawn_piped("/usr/bin/openssl", args, options);
  if (!child) throw std::runtime_error("cannot start openssl: " + child.error());
  CollectOutput output;
  // The output is drained before the wait, because a child blocked on a full pipe would not exit.
  platform::exchange(child.value(), "", output);
  auto status = platform::wait_for_exit(child.value().pid);
  if (!status || status.value() != 0) {
    std::string command = "openssl";
    for (const auto& arg : args) command += " " + arg;
    throw std::runtime_error(command + " failed (" + (status ? std::to_string(status.value()) : status.error()) +
                             "):\n" + output.text);
  }
}

std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

CertificateAuthority make_certificate_authority(const fs::path& folder, std::string_view name) {
  const std::string prefix(name);
  CertificateAuthority made{folder / (prefix + "-ca.pem"), folder / (prefix + "-ca.key"), {}};
  // With -nodes the key is stored unencrypted, so openssl does not ask for a passphrase. CA:TRUE
  // and keyCertSign are what allow this certificate to vouch for others.
  run_openssl(folder, {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                       "-keyout", made.key.string(), "-out", made.certificate.string(), "-days", "2", "-subj",
                       "/CN=Mavlin test authority " + prefix, "-addext", "basicConstraints=critical,CA:TRUE",
                       "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
  made.pem = read_text(made.certificate);
  return made;
}

ServerCertificate make_server_certificate(const fs::path& folder, std::string_view name,
                                          const CertificateAuthority& authority) {
  const std::string prefix(name);
  ServerCertificate made{folder / (prefix + "-server.pem"), folder / (prefix + "-server.key")};
  const fs::path request = folder / (prefix + "-server.csr");
  const fs::path extensions = folder / (prefix + "-server.ext");
  run_openssl(folder, {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                       made.key.string(), "-out", request.string(), "-subj", "/CN=127.0.0.1"});
  std::ofstream(extensions) << "subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                               "basicConstraints=critical,CA:FALSE\n"
                               "keyUsage=critical,digitalSignature\n"
                               "extendedKeyUsage=serverAuth\n";
  // The request carries no extensions, so the address and the key usages enter the certificate
  // only through -extfile.
  run_openssl(folder, {"x509", "-req", "-in", request.string(), "-CA", authority.certificate.string(), "-CAkey",
                       authority.key.string(), "-set_serial", "2", "-days", "2", "-extfile", extensions.string(),
                       "-out", made.certificate.string()});
  return made;
}

CertificateAuthority test_build_authority() {
  const fs::path folder = MAVLIN_TEST_KEYS;
  const fs::path certificate = folder / "root.pem";
  return {certificate, folder / "root.key", read_text(certificate)};
}

}  // namespace mavlin::testing
