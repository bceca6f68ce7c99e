#include "port_watch.h"

#include <QApplication>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <utility>

PortWatch::PortWatch(std::function<bool()> is_lost, QObject *parent) : QObject(parent), is_lost_(std::move(is_lost)) {
    timer_.setInterval(kIntervalMs);
    connect(&timer_, &QTimer::timeout, this, &PortWatch::look);
}

void PortWatch::watch() {
    mode_ = Mode::watching;
    awaited_.clear();
    timer_.start();
}

void PortWatch::wait_for(const QString &name) {
    mode_ = Mode::waiting;
    awaited_ = name;
    ticks_to_retry_ = 0;
    timer_.start();
}

void PortWatch::stop() {
    mode_ = Mode::idle;
    awaited_.clear();
    timer_.stop();
}

bool PortWatch::port_present(const QString &name) {
    // A typed path (a pty, a symlink to one) is never in the system's list.
    if (name.contains(QLatin1Char('/')) && QFileInfo::exists(name)) return true;
    const auto ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &port : ports) {
        if (port.portName() == name || port.systemLocation() == name) return true;
    }
    return false;
}

void PortWatch::look() {
    // A message box runs its own event loop inside a handler: nothing may
    // open or close the port under it.
    if (QApplication::activeModalWidget()) return;
    if (mode_ == Mode::watching) {
        if (!is_lost_()) return;
        stop();
        emit lost();
    } else if (mode_ == Mode::waiting) {
        if (ticks_to_retry_ > 0) {
            --ticks_to_retry_;
            return;
        }
        if (!port_present(awaited_)) return;
        emit returned(awaited_);
        if (mode_ == Mode::waiting) ticks_to_retry_ = kRetryMs / kIntervalMs - 1;
    }
}
