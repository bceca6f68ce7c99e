// Which device a port name leads to, for the wait for a lost port: the same
// adapter back, not whatever device took its name meanwhile. One
// implementation per platform.
#pragma once

#include <QString>

// The adapter behind name as the system tells adapters apart: on Linux its
// link in /dev/serial/by-id (made from the USB serial number), on Windows
// its USB serial number in the port list. Empty for a name without one (a
// pseudo-terminal, a plain UART, a network port), whose return can only be
// told by the name going away and coming back.
QString port_identity(const QString &name);

// The name under which the adapter with that identity is there now: name
// itself when it still leads there, else the adapter's new name; empty while
// it is away.
QString port_of_identity(const QString &identity, const QString &name);

// Whether name leads to a device now: a path that exists, a name in the
// system's list, or on Windows a COM port that answers an open (Wine lists
// only the ports registered with it). Looked at quietly: nothing is sent.
bool port_present(const QString &name);

// Where the identity links are looked for (Linux); tests point it elsewhere.
void set_port_identity_folder(const QString &folder);
