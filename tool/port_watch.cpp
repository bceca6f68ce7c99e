#include "port_watch.h"

#include "port_list.h"
#include "port_name.h"
#include "system_ports.h"

#include <QApplication>
#include <QFileInfo>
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
    // A port behind a device server has no local sign of its return: trying
    // the open again (at the retry pace) is how to find out.
    // The library's rule says which names those are; an unknown kind of port
    // ("foo://") never comes back.
    switch (tandor::port_scheme(name.toUtf8().constData())) {
        case tandor::PortScheme::raw_tcp:
        case tandor::PortScheme::rfc2217: return true;
        case tandor::PortScheme::unknown: return false;
        case tandor::PortScheme::local: break;
    }
    // A typed path (a pty, a symlink to one) is never in the system's list.
    if (name.contains(QLatin1Char('/')) && QFileInfo::exists(name)) return true;
    // The list names COM10, which may have been typed as its device path.
    const QString spelling = QString::fromStdString(tandorctl::port_spelling(name.toStdString()));
    return system_port_names().contains(spelling, Qt::CaseInsensitive);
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
