/*
 * Updates a port's line record: each write stamps both times and keeps its bytes as the echo, and
 * each receive stamps activity.
 */
#include "line_record.h"

#include <cstring>

#include "trace.h"

namespace tandor {

void note_written(LineRecord &line, const uint8_t *bytes, uint32_t count) {
    line.last_activity_us = monotonic_us();
    line.last_written_us = line.last_activity_us;
    line.echo_count = count <= kEchoCapacity ? static_cast<int>(count) : 0;
    std::memcpy(line.echo, bytes, static_cast<size_t>(line.echo_count));
}

void note_received(LineRecord &line) { line.last_activity_us = monotonic_us(); }

}  // namespace tandor
