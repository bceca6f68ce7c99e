// Watches the open port between the operator's actions, and waits for the
// adapter of a port that went away to come back: by its identity where it
// has one (port_identity.h), else by its name going away and coming back.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

class PortWatch : public QObject {
    Q_OBJECT

public:
    // How often the port's state, or a lost port's name, is looked at.
    static constexpr int kIntervalMs = 500;
    // A port that is there but would not open is tried again this much later.
    static constexpr int kRetryMs = 4000;

    // is_lost asks the library whether the open port went away.
    explicit PortWatch(std::function<bool()> is_lost, QObject *parent = nullptr);

    // The port is open: its state is asked for every interval.
    void watch();
    // The port `name` went away: the system is looked at every interval
    // until its adapter is there again. identity: port_identity(name) taken
    // while the port was open, empty when it has none.
    void wait_for(const QString &name, const QString &identity);
    // Nothing to watch or wait for: the operator closed the port, opened
    // one or chose another.
    void stop();

    bool waiting() const { return mode_ == Mode::waiting; }
    const QString &awaited() const { return awaited_; }

signals:
    // The open port went away; the watch has stopped.
    void lost();
    // The awaited port is there, under name (a new one when its adapter
    // came back under another): open it, then call watch(). Until then the
    // watch goes on waiting: it tries again after kRetryMs when it can tell
    // the adapter or has no local sign of it (a network port), else once
    // the name has gone and come back again.
    void returned(const QString &name);

private:
    enum class Mode { idle, watching, waiting };
    void look();

    std::function<bool()> is_lost_;
    QTimer timer_;
    Mode mode_ = Mode::idle;
    QString awaited_;
    QString identity_;
    bool seen_gone_ = false;  // the awaited name went away since the last try
    int ticks_to_retry_ = 0;
};
