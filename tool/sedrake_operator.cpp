// Sedrake's additions around the fixed form: the traffic window, and the
// watch that notices a lost port at once and opens it again when it is back.
#include "sedrake.h"

#include "traffic_window.h"

#include <QAction>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMessageBox>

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
    connect(traffic_action_, &QAction::toggled, traffic_window_, &QWidget::setVisible);
    addAction(traffic_action_);
    setContextMenuPolicy(Qt::ActionsContextMenu);
    // Closing the traffic window by its title bar unchecks the action.
    connect(traffic_window_, &TrafficWindow::visibility_changed, traffic_action_, &QAction::setChecked);

    connect(&watch_, &PortWatch::lost, this, &Sedrake::port_lost_unprompted);
    connect(&watch_, &PortWatch::returned, this, &Sedrake::reopen);
    // Another port, picked from the list or typed, ends the wait.
    const auto another_port = [this] {
        if (watch_.waiting() && cb_com->currentText() != watch_.awaited()) end_wait();
    };
    connect(cb_com, QOverload<int>::of(&QComboBox::activated), this, another_port);
    connect(cb_com->lineEdit(), &QLineEdit::textEdited, this, another_port);
}

// Said once, without a modal loop: the watch goes on and opens the port again
// when it is back, whether or not the box has been read.
void Sedrake::port_lost_unprompted() {
    close_and_wait();
    if (gone_notice_) {
        gone_notice_->raise();
        return;
    }
    gone_notice_ = new QMessageBox(QMessageBox::Warning, ui_text("warning"), ui_text("the serial port is gone"),
                                   QMessageBox::Ok, this);
    gone_notice_->setObjectName(QStringLiteral("gone_notice"));
    gone_notice_->setAttribute(Qt::WA_DeleteOnClose);
    gone_notice_->setWindowModality(Qt::NonModal);
    gone_notice_->show();
}

void Sedrake::close_and_wait() {
    const QString name = open_name_;
    close_port(bt_com_open);
    watch_.wait_for(name);
    setWindowTitle(ui_text("%1 - waiting for %2").arg(title_, name));
}

void Sedrake::reopen(const QString &name) {
    trace("Reopen uart");
    if (!open_port(name, open_baud_rate_, false)) return;  // the watch tries again
    if (port_open_) setWindowTitle(title_);
}

void Sedrake::end_wait() {
    if (!watch_.waiting()) return;
    watch_.stop();
    setWindowTitle(title_);
}
