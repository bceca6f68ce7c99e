// What went over the wire, and what the library and the tool said about it,
// as lines of text: the newest last, at most kCapacity of them.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <deque>

#include "tandor.h"
#include "tandor_library.h"

class TrafficLog : public QObject {
    Q_OBJECT

public:
    static constexpr int kCapacity = 5000;

    explicit TrafficLog(QObject *parent = nullptr);
    // Gives the library's hooks back to it when this log holds them.
    ~TrafficLog() override;

    // Takes the library's byte monitor and trace sink, where the library has
    // them (its trace lines still reach standard output, through this log),
    // and its verdict of the last exchange. A library without them leaves
    // the log to the tool's own trace lines.
    void attach(TandorLibrary &library);

    // A chunk written to the port (TD_DIRECTION_TX) or read from it.
    void add_chunk(int direction, const uint8_t *bytes, int count);
    // One trace line; its line ending is dropped.
    void add_trace(const QByteArray &line);
    // After a library call: the verdict of its exchange, when the library
    // tells one.
    void exchange_done();

    // Everything held, oldest first.
    QStringList lines() const;
    int size() const { return static_cast<int>(lines_.size()); }
    void clear();

    // The line of a chunk: the milliseconds since the log began, the
    // direction, the bytes in hex and, between bars, as text (a dot for a
    // byte that is not printable ASCII).
    static QString chunk_line(qint64 elapsed_us, int direction, const uint8_t *bytes, int count);
    // The words for a verdict of td_last_exchange; empty for none.
    static QString verdict_text(int verdict);

signals:
    void line_added(const QString &line);
    void cleared();

private:
    void add(const QString &line);
    QString stamped(const QString &kind, const QString &text) const;

    QElapsedTimer clock_;
    std::deque<QString> lines_;
    // Looked up at run time, so that a library from before them still serves.
    decltype(&::td_last_exchange) last_exchange_ = nullptr;
    decltype(&::td_set_trace_sink) set_trace_sink_ = nullptr;
    decltype(&::td_set_byte_monitor) set_byte_monitor_ = nullptr;
};
