/*
 * Makes the TLS test files by running one shell script through sh -c with the folder as $0. The
 * script makes two self-signed authorities and signs server.pem and other.pem with ca.pem, each
 * with its own subjectAltName extension file. It also makes self-signed pinned and client
 * certificates and puts a rehashed copy of client.pem under auth/tandor-client/allowed_certs. The
 * destructor deletes the folder with rm -rf.
 */
#include "test_certificates.h"

#include <cstdlib>
#include <stdexcept>

namespace tandor::test {

namespace {

// set -e stops the script at the first failing command, so system() reports nonzero; q only hides
// openssl's output.
constexpr char kMake[] = R"(set -e
cd "$0"
q() { "$@" >/dev/null 2>&1; }
q openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj /CN=tandor-test-ca
q openssl req -x509 -newkey rsa:2048 -nodes -keyout stranger.key -out stranger.pem -days 2 -subj /CN=stranger-ca
for who in server:DNS:localhost,IP:127.0.0.1 other:DNS:other.invalid; do
  name=${who%%:*}
  echo "subjectAltName = ${who#*:}" > $name.ext
  q openssl req -newkey rsa:2048 -nodes -keyout $name.key -out $name.csr -subj /CN=$name
  q openssl x509 -req -in $name.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out $name.pem -days 2 -extfile $name.ext
done
q openssl req -x509 -newkey rsa:2048 -nodes -keyout pinned.key -out pinned.pem -days 2 -subj /CN=pinned \
  -addext "subjectAltName = DNS:localhost,IP:127.0.0.1"
q openssl req -x509 -newkey rsa:2048 -nodes -keyout client.key -out client.pem -days 2 -subj /CN=tandor-client
cat client.pem client.key > cl.pem
mkdir -p auth/tandor-client/allowed_certs
cp client.pem auth/tandor-client/allowed_certs/
q openssl rehash auth/tandor-client/allowed_certs
)";

}  // namespace

TestCertificates::TestCertificates() {
    char folder[] = "/tmp/tdtls-XXXXXX";
    if (mkdtemp(folder) == nullptr) throw std::runtime_error("mkdtemp failed");
    folder_ = folder;
    // The script sits inside single quotes, so it must contain no single quote; the folder after
    // it becomes $0.
    const std::string command = std::string("sh -c '") + kMake + "' " + folder_;
    if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl could not make the test certificates");
}

TestCertificates::~TestCertificates() { std::system(("rm -rf " + folder_).c_str()); }

}  // namespace tandor::test
