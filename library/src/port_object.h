// One port and everything the library keeps about it: the device and its
// table, what last crossed the line, the answers still owed, the verdict of
// the last exchange, and where its trace lines and bytes go. Calls on a
// handle act on its object; the exports without one act on the process's
// default port.
#pragma once

#include "answer_ledger.h"
#include "exchange_reason.h"
#include "line_record.h"
#include "port.h"
#include "tandor.h"

namespace tandor {

struct TraceRoute {
    int mode;  // TD_TRACE_STDOUT, _CALLBACK or _OFF
    td_trace_sink sink;
    void *context;
};

struct ByteMonitor {
    td_byte_monitor monitor;
    void *context;
};

}  // namespace tandor

struct TdPort {
    tandor::PortState io;
    tandor::LineRecord line;
    tandor::AnswerLedger ledger;
    tandor::Reason reason;  // of the last exchange
    tandor::TraceRoute trace;
    tandor::ByteMonitor monitor;
};

namespace tandor {

using Port = ::TdPort;

// A closed port on the platform's table, tracing to standard output.
constexpr Port kClosedPort = {
    {&platform_port_ops, nullptr, 0}, {}, {}, Reason::none, {TD_TRACE_STDOUT, nullptr, nullptr}, {nullptr, nullptr}};

// The port of the exports without a handle.
Port &default_port();

// Keeps the platform's error code of a port operation that just failed, for
// td_uart_state.
void note_port_failure(Port &port);

}  // namespace tandor
