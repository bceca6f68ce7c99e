#include "port_watch.h"

#include "port_identity.h"
#include "port_name.h"

#include <QApplication>
#include <utility>

namespace {

// The library's rule says which names go to a device server: such a port has
// no local sign of its return, and trying the open again (at the retry pace)
// is how to find out. An unknown kind of port ("foo://") never comes back.
tandor::PortScheme scheme_of(const QString &name) { return tandor::port_scheme(name.toUtf8().constData()); }

bool behind_server(const QString &name) {
    const tandor::PortScheme scheme = scheme_of(name);
    return scheme == tandor::PortScheme::raw_tcp || scheme == tandor::PortScheme::rfc2217;
}

}  // namespace

PortWatch::PortWatch(std::function<bool()> is_lost, QObject *parent) : QObject(parent), is_lost_(std::move(is_lost)) {
    timer_.setInterval(kIntervalMs);
    connect(&timer_, &QTimer::timeout, this, &PortWatch::look);
}

void PortWatch::watch() {
    mode_ = Mode::watching;
    awaited_.clear();
    timer_.start();
}

void PortWatch::wait_for(const QString &name, const QString &identity) {
    mode_ = Mode::waiting;
    awaited_ = name;
    identity_ = identity;
    // Looked at now: a name gone with its device is gone before the first tick.
    seen_gone_ = !behind_server(name) && !port_present(name);
    ticks_to_retry_ = 0;
    timer_.start();
}

void PortWatch::stop() {
    mode_ = Mode::idle;
    awaited_.clear();
    identity_.clear();
    timer_.stop();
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
        // Pseudo-terminal numbers are reused at once, and another adapter may
        // take the name: a name without an identity may be the same device
        // again only after it went away and came back.
        if (scheme_of(awaited_) == tandor::PortScheme::unknown) return;
        const bool by_name = identity_.isEmpty() && !behind_server(awaited_);
        const bool present = !by_name || port_present(awaited_);
        if (!present) seen_gone_ = true;
        if (ticks_to_retry_ > 0) {
            --ticks_to_retry_;
            return;
        }
        QString name = awaited_;
        if (by_name && !(present && seen_gone_)) return;
        if (!identity_.isEmpty()) {
            name = port_of_identity(identity_, awaited_);
            if (name.isEmpty()) return;
        }
        emit returned(name);
        if (mode_ != Mode::waiting) return;
        seen_gone_ = false;
        ticks_to_retry_ = kRetryMs / kIntervalMs - 1;
    }
}
