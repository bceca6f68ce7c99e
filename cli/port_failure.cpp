#include "port_failure.h"

#include <cstring>

#include "escape.h"
#include "port_error_text.h"
#include "port_name.h"
#include "socket_io.h"
#include "tandor.h"

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace tandorctl {

namespace {

// Where the library looked for a local port, when that is not the name as
// given: " (tried /dev/lampA)", a relative path from the working folder.
// COM names on Windows are what the person typed.
std::string tried_path(const std::string &port) {
#if defined(_WIN32)
    (void)port;
    return {};
#else
    if (tandor::port_scheme(port.c_str()) != tandor::PortScheme::local) return {};
    // Room for the whole name: one too long for the library is named whole
    // in the message as well.
    std::string path(port.size() + sizeof "/dev/", '\0');
    tandor::posix_device_path(port.c_str(), path.data(), path.size());
    std::string tried = path.c_str();
    char folder[4096];
    if (tried[0] != '/' && getcwd(folder, sizeof folder) != nullptr) tried = std::string(folder) + "/" + tried;
    return tried == port ? std::string() : " (tried " + shown_name(tried) + ")";
#endif
}

// Whom an untrusted server was checked against: " (CA file FILE)" or
// " (the system's trust store)".
std::string trusted_by(const std::string &port, int error) {
    tandor::NetworkAddress address;
    if (tandor::parse_network_address(port.c_str(), &address) != tandor::AddressFault::none || !address.tls ||
        uint32_t(error) != tandor::net::kCertificateUntrusted) {
        return {};
    }
    return address.ca[0] ? " (CA file " + shown_name(address.ca) + ")" : " (the system's trust store)";
}

}  // namespace

std::string port_failure_words(int code) { return tandor_tools::port_failure_words(td_port_error_words, code); }

std::string open_failure(const std::string &port, int baud, int error) {
    return "cannot open port " + shown_name(port) + " at " + std::to_string(baud) +
           " baud: " + port_failure_words(error) + trusted_by(port, error) + tried_path(port);
}

std::string port_gone(const std::string &port, int state) {
    return state == TD_PORT_LOST ? "the port " + shown_name(port) + " went away" : std::string();
}

}  // namespace tandorctl
