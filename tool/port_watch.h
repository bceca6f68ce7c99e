// Watches the open port between the operator's actions, and waits for a
// port that went away to come back under its name.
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
    // until the name is there again.
    void wait_for(const QString &name);
    // Nothing to watch or wait for: the operator closed the port, opened
    // one or chose another.
    void stop();

    bool waiting() const { return mode_ == Mode::waiting; }
    const QString &awaited() const { return awaited_; }

    // Whether the system has a port of that name now: a path that exists,
    // or a name in the system's port list (also typed as \\.\COM10).
    static bool port_present(const QString &name);

signals:
    // The open port went away; the watch has stopped.
    void lost();
    // The awaited port is there: open it, then call watch(). Until then the
    // watch goes on waiting, and tries again after kRetryMs.
    void returned(const QString &name);

private:
    enum class Mode { idle, watching, waiting };
    void look();

    std::function<bool()> is_lost_;
    QTimer timer_;
    Mode mode_ = Mode::idle;
    QString awaited_;
    int ticks_to_retry_ = 0;
};
