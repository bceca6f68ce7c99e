/*
 * Keeps a bounded, timestamped record of serial traffic and library trace lines, announcing each
 * new line through a signal. attach registers two free callbacks that route back into this object
 * through the context pointer, and the destructor hands the hooks back only when this object is
 * the one recorded in g_hooked. Every line passes through add, which drops the oldest once the
 * deque exceeds kCapacity.
 */
#include "traffic_log.h"

#include <cstdio>

namespace {

// The log that holds the library's hooks; the library has one set of them
// for the whole process.
TrafficLog *g_hooked = nullptr;

// Echoes the line to stdout and flushes it, then records it on the log given as context when the
// hook was set.
void TANDOR_CALL on_trace(const char *text, int length, void *context) {
    // The lines keep going where the library would have written them.
    std::fwrite(text, 1, static_cast<size_t>(length), stdout);
    std::fflush(stdout);
    static_cast<TrafficLog *>(context)->add_trace(QByteArray(text, length));
}

// The library's timestamp is ignored: chunks are stamped with this log's own clock, so they share
// one time base with trace and verdict lines.
void TANDOR_CALL on_bytes(int direction, const uint8_t *bytes, int count, int64_t, void *context) {
    static_cast<TrafficLog *>(context)->add_chunk(direction, bytes, count);
}

}  // namespace

TrafficLog::TrafficLog(QObject *parent) : QObject(parent) { clock_.start(); }

TrafficLog::~TrafficLog() {
    if (g_hooked != this) return;
    // Puts tracing back on stdout and removes the byte monitor, so no callback reaches a destroyed
    // log.
    if (set_trace_sink_) set_trace_sink_(TD_TRACE_STDOUT, nullptr, nullptr);
    if (set_byte_monitor_) set_byte_monitor_(nullptr, nullptr);
    g_hooked = nullptr;
}

void TrafficLog::attach(TandorLibrary &library) {
    last_exchange_ = library.get_optional<decltype(&::td_last_exchange)>("td_last_exchange");
    set_trace_sink_ = library.get_optional<decltype(&::td_set_trace_sink)>("td_set_trace_sink");
    set_byte_monitor_ = library.get_optional<decltype(&::td_set_byte_monitor)>("td_set_byte_monitor");
    if (set_trace_sink_) set_trace_sink_(TD_TRACE_CALLBACK, on_trace, this);
    if (set_byte_monitor_) set_byte_monitor_(on_bytes, this);
    // Set only when a hook was taken, so a log without hooks leaves another log's hooks alone when
    // it is destroyed.
    if (set_trace_sink_ || set_byte_monitor_) g_hooked = this;
}

QString TrafficLog::stamped(const QString &kind, const QString &text) const {
    // Example: 1234.5678 ms since start gives "  1234.568  trace   text", milliseconds
    // right-aligned in ten columns with three decimals and the kind left-aligned in seven.
    return QStringLiteral("%1  %2 %3").arg(clock_.nsecsElapsed() / 1e6, 10, 'f', 3).arg(kind, -7).arg(text);
}

QString TrafficLog::chunk_line(qint64 elapsed_us, int direction, const uint8_t *bytes, int count) {
    QString hex;
    QString text;
    for (int i = 0; i < count; ++i) {
        if (i > 0) hex += QLatin1Char(' ');
        // Two uppercase hex digits per byte: 0x0a gives "0A".
        hex += QStringLiteral("%1").arg(bytes[i], 2, 16, QLatin1Char('0')).toUpper();
        text += bytes[i] >= 0x20 && bytes[i] < 0x7F ? QLatin1Char(static_cast<char>(bytes[i])) : QLatin1Char('.');
    }
    const char *kind = direction == TD_DIRECTION_TX ? "TX" : "RX";
    return QStringLiteral("%1  %2 %3  |%4|")
        .arg(elapsed_us / 1e3, 10, 'f', 3)
        .arg(QLatin1String(kind), -7)
        .arg(hex, text);
}

QString TrafficLog::verdict_text(int verdict) {
    switch (verdict) {
        case TD_EXCHANGE_ANSWERED: return QStringLiteral("answered");
        case TD_EXCHANGE_NO_ANSWER: return QStringLiteral("no answer");
        case TD_EXCHANGE_BAD_ANSWER: return QStringLiteral("damaged answer");
        default: return QString();
    }
}

void TrafficLog::add_chunk(int direction, const uint8_t *bytes, int count) {
    add(chunk_line(clock_.nsecsElapsed() / 1000, direction, bytes, count));
}

void TrafficLog::add_trace(const QByteArray &line) {
    QByteArray text = line;
    while (text.endsWith('\n') || text.endsWith('\r')) text.chop(1);
    add(stamped(QStringLiteral("trace"), QString::fromUtf8(text)));
}

void TrafficLog::exchange_done() {
    if (!last_exchange_) return;
    const QString verdict = verdict_text(last_exchange_());
    if (!verdict.isEmpty()) add(stamped(QStringLiteral("verdict"), verdict));
}

QStringList TrafficLog::lines() const {
    QStringList held;
    held.reserve(static_cast<int>(lines_.size()));
    for (const QString &line : lines_) held << line;
    return held;
}

void TrafficLog::clear() {
    lines_.clear();
    emit cleared();
}

void TrafficLog::add(const QString &line) {
    lines_.push_back(line);
    // Each add pushes one line, so popping one keeps the deque at kCapacity once it is full.
    if (lines_.size() > static_cast<size_t>(kCapacity)) lines_.pop_front();
    emit line_added(line);
}
