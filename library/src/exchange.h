// One exchange with the controller on a port, around the request it
// writes: the line settled before it, its answer expected after it, and
// its verdict when it ends. docs/answers.md tells the whole model.
#pragma once

#include <cstdint>

#include "exchange_reason.h"
#include "port_object.h"

namespace tandor {

// Before a request that answers with kind goes out: reads what came while
// nobody listened (answers to earlier requests go to the ledger, the rest
// is dropped: nothing that came before a request is its answer) and waits,
// at most the reply wait, while an earlier request of the same kind may
// still be answered, so that its answer cannot pass for this one's.
void settle_line(Port &port, int kind);

// The request just written answers with kind.
void expect_answer(Port &port, int kind);

// The call ends for that reason; requests of it still unanswered are owed.
void end_exchange(Port &port, Reason reason);

// The call waited for nothing.
void no_exchange(Port &port);

// Drops whatever waits in the receive queue (input left from an earlier
// exchange); prints nothing.
void discard_input(Port &port);

// A port just opened or closed: no exchange yet, nothing owed.
void reset_exchange(Port &port);

}  // namespace tandor
