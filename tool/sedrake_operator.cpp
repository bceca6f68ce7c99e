// Sedrake's additions around the fixed form: the traffic window, and the
// watch that notices a lost port at once and opens it again when it is back.
#include "sedrake.h"

#include "traffic_window.h"
#include "window_places.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>

namespace {

QString ui_text(const char *text) { return QCoreApplication::translate("MainWnd", text); }

}  // namespace

void Sedrake::add_operator_features() {
    title_ = windowTitle();
    traffic_.attach(library_);
    traffic_window_ = new TrafficWindow(traffic_, this);
    // One action for the key and the context menu; it works from the traffic
    // window too.
    traffic_action_ = new QAction(ui_text("Traffic window"), this);
    traffic_action_->setObjectName(QStringLiteral("traffic_action"));
    traffic_action_->setCheckable(true);
    traffic_action_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    traffic_action_->setShortcutContext(Qt::ApplicationShortcut);
    connect(traffic_action_, &QAction::toggled, this, [this](bool on) {
        if (on) place_traffic_window();
        traffic_window_->setVisible(on);
    });
    addAction(traffic_action_);
    add_settings_actions();
    setContextMenuPolicy(Qt::ActionsContextMenu);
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
    const QSize frame = traffic_window_->size() + (frameGeometry().size() - size());
    if (const auto corner = place_beside(frameGeometry(), frame, screen->availableGeometry()))
        traffic_window_->move(*corner);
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
    if (gone_notice_) {
        gone_notice_->raise();
        return;
    }
    gone_notice_ = new QMessageBox(QMessageBox::Warning, ui_text("warning"),
                                   ui_text("the serial port %1 is gone").arg(watch_.awaited()), QMessageBox::Ok, this);
    gone_notice_->setObjectName(QStringLiteral("gone_notice"));
    gone_notice_->setAttribute(Qt::WA_DeleteOnClose);
    gone_notice_->setWindowModality(Qt::NonModal);
    gone_notice_->show();
}

void Sedrake::close_and_wait() {
    const QString name = open_name_;
    close_port();
    watch_.wait_for(name, open_identity_);
    show_title();
}

// The notice that the port was gone goes with its return.
void Sedrake::reopen(const QString &name) {
    trace("Reopen uart");
    if (name != cb_com->currentText()) cb_com->setCurrentText(name);  // the adapter came back under a new name
    if (!open_port(name, open_baud_rate_, true)) return;              // the watch tries again
    if (gone_notice_) gone_notice_->close();
    show_title();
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
