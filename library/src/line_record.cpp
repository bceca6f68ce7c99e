#include "line_record.h"

#include <cstring>

#include "trace.h"

namespace tandor {

namespace {
LineRecord g_record = {};
}  // namespace

LineRecord &line_record() { return g_record; }

void note_written(const uint8_t *bytes, uint32_t count) {
    g_record.last_activity_us = monotonic_us();
    g_record.last_written_us = g_record.last_activity_us;
    g_record.echo_count = count <= kEchoCapacity ? static_cast<int>(count) : 0;
    std::memcpy(g_record.echo, bytes, static_cast<size_t>(g_record.echo_count));
}

void note_received() { g_record.last_activity_us = monotonic_us(); }

void reset_line_record() { g_record = LineRecord{}; }

}  // namespace tandor
