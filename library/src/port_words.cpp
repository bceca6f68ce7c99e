// Words for why a port could not be opened or used, by the platform error
// code that td_uart_state() and the writes report: one table for every
// program (tandorctl, Sedrake, the Python package) through
// td_port_error_words().
#include <cerrno>

#include "tandor.h"
#include "text_copy.h"

namespace tandor {

namespace {

struct PortErrorText {
    int code;
    const char *text;
};

#if defined(_WIN32)
// Windows error codes (winerror.h), without pulling in windows.h.
constexpr PortErrorText kPortErrorTexts[] = {
    {2, "no such port"},                                          // ERROR_FILE_NOT_FOUND
    {3, "no such port"},                                          // ERROR_PATH_NOT_FOUND
    {123, "no such port"},                                        // ERROR_INVALID_NAME
    {5, "the port is held by another program"},                   // ERROR_ACCESS_DENIED: COM ports open exclusively
    {32, "the port is held by another program"},                  // ERROR_SHARING_VIOLATION
    {87, "the driver refused the baud rate"},                     // ERROR_INVALID_PARAMETER from SetCommState
    {206, "the port name is too long (at most 127 characters)"},  // ERROR_FILENAME_EXCED_RANGE
    {487, "no port name given"},                                  // ERROR_INVALID_ADDRESS: td_uart_open's for no name
    {1167, "the device is not connected"},                        // ERROR_DEVICE_NOT_CONNECTED
    // Ports behind a serial device server (socket://, rfc2217://), Winsock codes.
    {11001, "the server's name was not found"},                                           // WSAHOST_NOT_FOUND
    {10061, "the connection was refused (nothing listens at that address and port)"},     // WSAECONNREFUSED
    {10051, "no route to the server"},                                                    // WSAENETUNREACH
    {10065, "no route to the server"},                                                    // WSAEHOSTUNREACH
    {10060, "timed out: the server did not answer"},                                      // WSAETIMEDOUT
    {10043, "the server does not offer COM port control (try socket://)"},                // WSAEPROTONOSUPPORT
    {10054, "the server closed the connection (is its port in use by another client?)"},  // WSAECONNRESET
    {1460, "timed out: no COM port answer (a raw TCP port is reached as socket://)"},     // ERROR_TIMEOUT
    {10055, "the server stopped reading"},                                                // WSAENOBUFS
    {10044, "not a kind of port (the kinds are socket://, tcp://, rfc2217://, tls://, rfc2217+tls://)"},
    {10039, "no port number in the name (HOST:PORT)"},                          // WSAEDESTADDRREQ
    {13, "the port number is not a number from 1 to 65535"},                    // ERROR_INVALID_DATA
    {10049, "no host in the name (HOST:PORT, an IPv6 address in brackets)"},    // WSAEADDRNOTAVAIL
    {10048, "the server says its line is in use by another client"},            // WSAEADDRINUSE
    {10042, "not an option of a TLS port (the options are ca=, cert=, key=)"},  // WSAENOPROTOOPT
    // TLS (tls://, rfc2217+tls://): Schannel's and the certificate store's codes.
    {-2146893019, "the server's certificate is not trusted"},                  // SEC_E_UNTRUSTED_ROOT
    {-2146893022, "the server's certificate is for another name or address"},  // SEC_E_WRONG_PRINCIPAL
    {-2146893018, "the server does not speak TLS 1.2 or later"},               // SEC_E_ILLEGAL_MESSAGE
    // SEC_E_INCOMPLETE_MESSAGE: no handshake by the deadline
    {-2146893032, "timed out: no TLS handshake (a silent server, or no TLS there)"},
    // WSAECONNABORTED
    {10053, "the server closed the connection after the TLS handshake (does it want a client certificate?)"},
    // CRYPT_E_FILE_ERROR
    {-2146885629, "the CA file, client certificate or key cannot be read (PEM files)"},
};
#else
constexpr PortErrorText kPortErrorTexts[] = {
    {ENOENT, "no such port"},
    {ENODEV, "no such port"},
    {ENXIO, "no such port"},
    {ENOTDIR, "no such port"},
    {EWOULDBLOCK, "the port is held by another program"},
    {EBUSY, "the port is held by another program"},
#if defined(__linux__)
    {EACCES, "permission denied (add your user to the dialout group and log in again)"},
    {EPERM, "permission denied (add your user to the dialout group and log in again)"},
#else
    {EACCES, "permission denied"},
    {EPERM, "permission denied"},
#endif
    {EINVAL, "the driver refused the baud rate"},
    {ENOTTY, "not a serial port"},
    {ENAMETOOLONG, "the port name is too long (at most 127 characters)"},
    {EFAULT, "no port name given"},  // td_uart_open's for no name
    {EIO, "the device is gone"},
    // Ports behind a serial device server (socket://, rfc2217://); a name
    // that does not resolve is reported as ENODATA, a malformed network name
    // with a code for each fault.
    {ENODATA, "the server's name was not found"},
    {ECONNREFUSED, "the connection was refused (nothing listens at that address and port)"},
    {ENETUNREACH, "no route to the server"},
    {EHOSTUNREACH, "no route to the server"},
    {ETIMEDOUT, "timed out: the server did not answer"},
    {EPROTONOSUPPORT, "the server does not offer COM port control (try socket://)"},
    {ECONNRESET, "the server closed the connection (is its port in use by another client?)"},
    {ETIME, "timed out: no COM port answer (a raw TCP port is reached as socket://)"},
    {ENOBUFS, "the server stopped reading"},
    {ESOCKTNOSUPPORT, "not a kind of port (the kinds are socket://, tcp://, rfc2217://, tls://, rfc2217+tls://)"},
    {EDESTADDRREQ, "no port number in the name (HOST:PORT)"},
    {EDOM, "the port number is not a number from 1 to 65535"},
    {EADDRNOTAVAIL, "no host in the name (HOST:PORT, an IPv6 address in brackets)"},
    {EADDRINUSE, "the server says its line is in use by another client"},
    {ENOPROTOOPT, "not an option of a TLS port (the options are ca=, cert=, key=)"},
    // TLS (tls://, rfc2217+tls://).
    {EKEYREJECTED, "the server's certificate is not trusted"},
    {EREMCHG, "the server's certificate is for another name or address"},
    {EPROTO, "the server does not speak TLS 1.2 or later"},
    {ENOMSG, "timed out: no TLS handshake (a silent server, or no TLS there)"},
    {ECONNABORTED, "the server closed the connection after the TLS handshake (does it want a client certificate?)"},
    {ENOKEY, "the CA file, client certificate or key cannot be read (PEM files)"},
};
#endif

}  // namespace

}  // namespace tandor

using namespace tandor;

extern "C" TANDOR_API int TANDOR_CALL td_port_error_words(int error_code, char *text, int capacity) {
    for (const PortErrorText &entry : kPortErrorTexts) {
        if (entry.code == error_code) return copy_text(entry.text, text, capacity);
    }
    return copy_text("", text, capacity);
}
