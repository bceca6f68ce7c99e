// Sedrake's additions around the fixed form: the traffic window, and the
// watch that notices a lost port at once and opens it again when it is back.
#include "sedrake.h"

#include "port_identity.h"
#include "traffic_window.h"
#include "window_actions.h"
#include "window_places.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QShortcut>

namespace {

QString ui_text(const char *text) { return QCoreApplication::translate("MainWnd", text); }

}  // namespace

void Sedrake::add_operator_features() {
    title_ = windowTitle();
    traffic_.attach(library_);
    traffic_window_ = new TrafficWindow(traffic_, this);
    // One action for the key and the context menu; it works from the traffic
    // window too.
    traffic_action_ = new QAction(ui_text(kTrafficAction.text), this);
    traffic_action_->setObjectName(QLatin1String(kTrafficAction.name));
    traffic_action_->setCheckable(true);
    traffic_action_->setShortcut(QKeySequence(QLatin1String(kTrafficAction.keys)));
    traffic_action_->setShortcutContext(Qt::ApplicationShortcut);
    connect(traffic_action_, &QAction::toggled, this, [this](bool on) {
        if (on) place_traffic_window();
        traffic_window_->setVisible(on);
    });
    addAction(traffic_action_);
    add_settings_actions();
    setContextMenuPolicy(Qt::ActionsContextMenu);
    // The window's menu from the keyboard wherever the focus is: the boxes
    // and their edit fields pass the Menu key's request on to the window, and
    // Shift+F10, which only Windows turns into one, asks for it here.
    for (QComboBox *combo : {cb_com, cb_baud, cb_dist, cb_lot, cb_lux}) {
        combo->setContextMenuPolicy(Qt::NoContextMenu);
        combo->lineEdit()->setContextMenuPolicy(Qt::NoContextMenu);
    }
    auto *menu_keys = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), this);
    connect(menu_keys, &QShortcut::activated, this, [this] {
        QWidget *focus = QApplication::focusWidget();
        if (!focus || focus->window() != this) focus = this;
        const QPoint at = focus->rect().center();
        QContextMenuEvent request(QContextMenuEvent::Keyboard, at, focus->mapToGlobal(at));
        QApplication::sendEvent(focus, &request);
    });
    // Closing the traffic window by its title bar unchecks the action; its
    // place is kept as it hides.
    connect(traffic_window_, &TrafficWindow::visibility_changed, this, [this](bool visible) {
        traffic_action_->setChecked(visible);
        if (!visible && traffic_placed_) keep_place(*traffic_window_, QStringLiteral("traffic"));
    });
    restore_place(*this, QStringLiteral("main"));

    connect(&watch_, &PortWatch::lost, this, &Sedrake::port_lost_unprompted);
    connect(&watch_, &PortWatch::returned, this, &Sedrake::reopen);
    // Another port, picked from the list or typed, ends the wait.
    const auto another_port = [this] {
        if (watch_.waiting() && cb_com->currentText() != watch_.awaited()) end_wait();
    };
    connect(cb_com, QOverload<int>::of(&QComboBox::activated), this, another_port);
    connect(cb_com->lineEdit(), &QLineEdit::textEdited, this, another_port);
}

void Sedrake::place_traffic_window() {
    if (traffic_placed_) return;
    traffic_placed_ = true;
    if (restore_place(*traffic_window_, QStringLiteral("traffic"))) return;
    // Without a window manager a new window lands on top of this one.
    const QScreen *screen = this->screen();
    if (!screen) return;
    const QSize decoration = frameGeometry().size() - size();
    const QRect port_controls(groupBox_2->mapToGlobal(QPoint(0, 0)), groupBox_2->size());
    const QRect frame =
        place_beside(frameGeometry(), traffic_window_->size() + decoration, screen->availableGeometry(), port_controls);
    traffic_window_->resize(frame.size() - decoration);
    traffic_window_->move(frame.topLeft());
}

void Sedrake::closeEvent(QCloseEvent *event) {
    keep_place(*this, QStringLiteral("main"));
    if (traffic_placed_ && traffic_window_->isVisible()) keep_place(*traffic_window_, QStringLiteral("traffic"));
    QMainWindow::closeEvent(event);
}

// Said once, without a modal loop: the watch goes on and opens the port again
// when it is back, whether or not the box has been read.
void Sedrake::port_lost_unprompted() {
    close_and_wait();
    show_notice(ui_text("the serial port %1 is gone").arg(watch_.awaited()), reconnect_note());
}

QString Sedrake::reconnect_note() const {
    return ui_text(
        "Sedrake opens it again by itself when it is back, at the same baud rate; the title says what it waits "
        "for. Open, or another port, ends the wait.");
}

// One notice at a time, without a modal loop: a newer one replaces the text
// of the one still up.
void Sedrake::show_notice(const QString &text, const QString &detail) {
    if (!gone_notice_) {
        gone_notice_ = new QMessageBox(QMessageBox::Warning, ui_text("warning"), text, QMessageBox::Ok, this);
        gone_notice_->setObjectName(QStringLiteral("gone_notice"));
        gone_notice_->setAttribute(Qt::WA_DeleteOnClose);
        gone_notice_->setWindowModality(Qt::NonModal);
    }
    gone_notice_->setText(text);
    gone_notice_->setInformativeText(detail);
    gone_notice_->show();
    gone_notice_->raise();
}

void Sedrake::close_and_wait() {
    const QString name = open_name_;
    close_port();
    watch_.wait_for(name, open_identity_);
    show_title();
}

// The notice that the port was gone goes with its return, unless what came
// back is not the unit that went away: another adapter under the name, or a
// unit whose distance reads other than the one that went away had.
void Sedrake::reopen(const QString &name) {
    const QString identity_before = open_identity_;
    const std::optional<long> distance_before = unit_distance_;
    trace("Reopen uart");
    if (name != cb_com->currentText()) cb_com->setCurrentText(name);  // the adapter came back under a new name
    if (!open_port(name, open_baud_rate_, true)) return;              // the watch tries again
    show_title();
    QString other;
    if (open_identity_ != identity_before) {
        other = ui_text("Another adapter is on %1 now, not the one that went away.").arg(name);
    } else if (distance_before && unit_distance_ && *distance_before != *unit_distance_) {
        other = ui_text("A different unit answers on %1 now: its distance reads %2, the unit that went away had %3.")
                    .arg(name)
                    .arg(*unit_distance_)
                    .arg(*distance_before);
    }
    if (other.isEmpty()) {
        if (gone_notice_) gone_notice_->close();
        return;
    }
    trace(other.toUtf8());
    show_notice(other, ui_text("The port is open again. Read its settings (F5) before writing any."));
}

void Sedrake::end_wait() {
    if (!watch_.waiting()) return;
    watch_.stop();
    show_title();
}

void Sedrake::show_title() {
    if (watch_.waiting()) {
        setWindowTitle(ui_text("%1 - waiting for %2").arg(title_, watch_.awaited()));
    } else if (port_open_ && saved_flag_) {
        setWindowTitle(*saved_flag_ ? ui_text("%1 - settings saved in the unit").arg(title_)
                                    : ui_text("%1 - settings not saved in the unit").arg(title_));
    } else {
        setWindowTitle(title_);
    }
}
