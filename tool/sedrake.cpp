#include "sedrake.h"

#include "apply_report.h"
#include "form_aids.h"
#include "install_paths.h"
#include "message_texts.h"
#include "port_error_text.h"
#include "system_ports.h"
#include "tandor.h"
#include "traffic_window.h"
#include "typed_number.h"
#include "window_actions.h"
#include "window_places.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPalette>
#include <QPixmap>
#include <QScreen>
#include <QShortcut>
#include <QSignalBlocker>
#include <climits>
#include <utility>

namespace {

QString ui_text(const char *text) { return QCoreApplication::translate("MainWnd", text); }

// Below the working directory first, so a run from the source tree, or a
// site that keeps its own res/ beside its working folder, shows those
// pictures; then in the program's own installation.
QString image_path(const QString &relative) {
    if (QFileInfo::exists(relative)) return relative;
    return installed_image_path(QFileInfo(relative).fileName());
}

// The picture drawn at twice the size ("name@2x.png" beside it), where there
// is one, for a screen that scales by more than 1.
QString sharp_image_path(const QString &path, qreal scale) {
    const QString doubled = QFileInfo(path).path() + QLatin1Char('/') + QFileInfo(path).completeBaseName() +
                            QStringLiteral("@2x.") + QFileInfo(path).suffix();
    return scale > 1 && QFileInfo::exists(doubled) ? doubled : path;
}

// Why the port would not open, in the words tandorctl uses too.
QString open_failure_reason(tandor_tools::PortErrorWords words, int error_code) {
    const std::string text = tandor_tools::port_error_text(words, error_code);
    if (!text.empty()) return ui_text(text.c_str());
    return error_code == 0 ? QString() : qt_error_string(error_code);
}

// The keys with which a combo box drops its list down.
bool opens_popup(const QKeyEvent &key) {
    return key.key() == Qt::Key_F4 ||
           ((key.key() == Qt::Key_Down || key.key() == Qt::Key_Up) && (key.modifiers() & Qt::AltModifier));
}

QString file_filter() { return ui_text("Settings files (*.profile);;All files (*)"); }

}  // namespace

// Only the program's own installation: a library planted in the working
// directory must not run inside the tool.
Sedrake::Sedrake() : QMainWindow(nullptr), library_(installed_library_path()), session_(library_) {
    ui_.setupUi(this);
    setWindowFlags(Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint);
    setFixedSize(806, 509);
    // Both sizes of the icon: the system picks the one for its scale.
    const QString icon = image_path(QStringLiteral("res/mainico.png"));
    QIcon window_icon(icon);
    if (sharp_image_path(icon, 2) != icon) window_icon.addFile(sharp_image_path(icon, 2));
    setWindowIcon(window_icon);
    // The label scales the logo to its size in device pixels.
    ui_.lb_logo->setPixmap(
        QPixmap(sharp_image_path(image_path(QStringLiteral("res/veltora.png")), devicePixelRatioF())));
    // What is typed is what is sent: no inline completion that turns "3"
    // into "30" behind the operator's back. The lists are the form's: Enter
    // takes the typed text as it is and never adds it to the list.
    for (QComboBox *combo : {ui_.cb_com, ui_.cb_baud, ui_.cb_dist, ui_.cb_lot, ui_.cb_lux}) {
        combo->setCompleter(nullptr);
        combo->setInsertPolicy(QComboBox::NoInsert);
    }
    combox_init();
    bt_event_connect();
    ui_.cb_com->installEventFilter(this);
    add_form_aids(ui_);
    title_ = windowTitle();
    traffic_window_ = new TrafficWindow(session_.traffic_log(), this);
    add_actions();
    add_keyboard_menu();
    restore_place(*this, QStringLiteral("main"));

    connect(&session_, &PortSession::state_changed, this, &Sedrake::show_state);
    connect(&session_, &PortSession::saved_flag_changed, this, &Sedrake::show_title);
    connect(&session_, &PortSession::reopened, this, &Sedrake::show_reopened);
    connect(&session_, &PortSession::busy, this, [](bool on) {
        if (on)
            QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        else
            QApplication::restoreOverrideCursor();
    });
    // Said once, without a modal loop: the watch goes on and opens the port
    // again when it is back, whether or not the box has been read.
    connect(&session_, &PortSession::lost_unprompted, this, [this](const QString &name) {
        show_notice(ui_text("the serial port %1 is gone").arg(name), reconnect_note());
    });
    // Another port, picked from the list or typed, ends the wait.
    const auto another_port = [this] {
        if (session_.watch().waiting() && ui_.cb_com->currentText() != session_.watch().awaited())
            session_.stop_waiting();
    };
    connect(ui_.cb_com, QOverload<int>::of(&QComboBox::activated), this, another_port);
    connect(ui_.cb_com->lineEdit(), &QLineEdit::textEdited, this, another_port);
    // What the operator types or picks is the operator's value, not an
    // unread one.
    for (QComboBox *combo : {ui_.cb_dist, ui_.cb_lot, ui_.cb_lux}) {
        connect(combo->lineEdit(), &QLineEdit::textEdited, this, [this, combo] { set_unread(combo, false); });
        connect(combo, QOverload<int>::of(&QComboBox::activated), this, [this, combo] { set_unread(combo, false); });
    }
    settings_folder_ = QDir::homePath();
    show();
}

QString Sedrake::reconnect_note() {
    return ui_text(
        "Sedrake opens it again by itself when it is back, at the same baud rate; the title says what it waits "
        "for. Open, or another port, ends the wait.");
}

void Sedrake::combox_init() {
    const QList<SystemPort> ports = system_ports();
    if (ports.isEmpty()) return;
    fill_port_box(*ui_.cb_com, ports);
}

// An adapter plugged in after start shows up; the typed text stays.
void Sedrake::refresh_port_list() {
    const QString typed = ui_.cb_com->currentText();
    combox_init();
    ui_.cb_com->setEditText(typed);
}

bool Sedrake::eventFilter(QObject *watched, QEvent *event) {
    if (watched == ui_.cb_com) {
        const bool click = event->type() == QEvent::MouseButtonPress;
        const bool key = event->type() == QEvent::KeyPress && opens_popup(*static_cast<QKeyEvent *>(event));
        if (click || key) refresh_port_list();
    }
    return QMainWindow::eventFilter(watched, event);
}

void Sedrake::bt_event_connect() {
    using Handler = void (Sedrake::*)(QPushButton *);
    const std::pair<QPushButton *, Handler> wiring[] = {
        {ui_.bt_com_open, &Sedrake::func_com_open},
        {ui_.bt_light_on, &Sedrake::func_light_bt_click},
        {ui_.bt_light_off, &Sedrake::func_light_bt_click},
        {ui_.bt_flash_on, &Sedrake::func_flash_bt_click},
        {ui_.bt_flash_off, &Sedrake::func_flash_bt_click},
        {ui_.bt_save_setting, &Sedrake::func_cfg_save_clear_click},
        {ui_.bt_clear_setting, &Sedrake::func_cfg_save_clear_click},
        {ui_.bt_sensor_on, &Sedrake::func_sensor_bt_click},
        {ui_.bt_sensor_off, &Sedrake::func_sensor_bt_click},
        {ui_.bt_dist_r, &Sedrake::func_dist_rw_bt_click},
        {ui_.bt_dist_w, &Sedrake::func_dist_rw_bt_click},
        {ui_.bt_lot_r, &Sedrake::func_lot_rw_bt_click},
        {ui_.bt_lot_w, &Sedrake::func_lot_rw_bt_click},
        {ui_.bt_lux_r, &Sedrake::func_lux_rw_bt_click},
        {ui_.bt_lux_w, &Sedrake::func_lux_rw_bt_click},
    };
    for (const auto &[button, handler] : wiring)
        connect(button, &QPushButton::toggled, this,
                [this, button = button, handler = handler] { (this->*handler)(button); });
}

// One action for the key and the context menu each; they work from the
// traffic window too. The settings actions need the open port.
void Sedrake::add_actions() {
    struct Entry {
        QAction *&action;
        const WindowAction &words;
        void (Sedrake::*run)();
    };
    const Entry entries[] = {
        {traffic_action_, kTrafficAction, nullptr},
        {read_all_action_, kReadAllAction, &Sedrake::read_all},
        {save_file_action_, kSaveFileAction, &Sedrake::save_settings_file},
        {apply_file_action_, kApplyFileAction, &Sedrake::apply_settings_file},
    };
    for (const Entry &entry : entries) {
        entry.action = new QAction(ui_text(entry.words.text), this);
        entry.action->setObjectName(QLatin1String(entry.words.name));
        entry.action->setShortcut(QKeySequence(QLatin1String(entry.words.keys)));
        entry.action->setShortcutContext(Qt::ApplicationShortcut);
        if (entry.run) {
            entry.action->setEnabled(false);
            connect(entry.action, &QAction::triggered, this, [this, run = entry.run] { (this->*run)(); });
        }
        addAction(entry.action);
    }
    traffic_action_->setCheckable(true);
    connect(traffic_action_, &QAction::toggled, this, [this](bool on) {
        if (on) place_traffic_window();
        traffic_window_->setVisible(on);
    });
    // Closing the traffic window by its title bar unchecks the action; its
    // place is kept as it hides.
    connect(traffic_window_, &TrafficWindow::visibility_changed, this, [this](bool visible) {
        traffic_action_->setChecked(visible);
        if (!visible && traffic_placed_) keep_place(*traffic_window_, QStringLiteral("traffic"));
    });
    setContextMenuPolicy(Qt::ActionsContextMenu);
}

// The window's menu from the keyboard wherever the focus is: the boxes and
// their edit fields pass the Menu key's request on to the window, and
// Shift+F10, which only Windows turns into one, asks for it here.
void Sedrake::add_keyboard_menu() {
    for (QComboBox *combo : {ui_.cb_com, ui_.cb_baud, ui_.cb_dist, ui_.cb_lot, ui_.cb_lux}) {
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
}

void Sedrake::place_traffic_window() {
    if (traffic_placed_) return;
    traffic_placed_ = true;
    if (restore_place(*traffic_window_, QStringLiteral("traffic"))) return;
    // Without a window manager a new window lands on top of this one.
    const QScreen *screen = this->screen();
    if (!screen) return;
    const QSize decoration = frameGeometry().size() - size();
    const QRect port_controls(ui_.groupBox_2->mapToGlobal(QPoint(0, 0)), ui_.groupBox_2->size());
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

// The session's state is the port state; the button's text follows it.
// Pressing the button ends a wait for a lost port to come back.
void Sedrake::func_com_open(QPushButton *) {
    if (session_.state() == PortState::open) {
        session_.close(ui_.cb_com->currentText().toUtf8());
        return;
    }
    session_.stop_waiting();
    const QString name = ui_.cb_com->currentText();
    if (name.trimmed().isEmpty()) {
        warn(ui_text("no port entered: pick a port from the list or type its name"));
        return;
    }
    if (name.toUtf8().size() > tandor_tools::kPortNameMax) {
        warn(ui_text("can't open uart: ") + name, ui_text(tandor_tools::kPortNameTooLong));
        return;
    }
    const auto baud_rate = parse_number(ui_.cb_baud->currentText(), ui_text("baud rate"), 0, INT_MAX);
    if (!baud_rate) return;
    // The button looks pressed exactly while the port is open.
    const OpenResult result = session_.open(name, *baud_rate);
    if (!result.opened) {
        const QSignalBlocker quiet(ui_.bt_com_open);
        ui_.bt_com_open->setChecked(false);
        warn(ui_text("can't open uart: ") + name,
             open_failure_reason(TANDOR_EXPORT(library_, td_port_error_words), result.error_code));
        return;
    }
    show_opened(result);
}

void Sedrake::show_opened(const OpenResult &result) {
    if (result.distance == CallVerdict::done) show_setting(ui_.cb_dist, result.distance_value);
    show_verdict(result.distance);
}

// What the boxes show came from another unit, or from none, whenever a port
// opens: they are empty until read or typed in.
void Sedrake::show_state(PortState state) {
    const bool open = state == PortState::open;
    {
        const QSignalBlocker quiet(ui_.bt_com_open);
        ui_.bt_com_open->setChecked(open);
    }
    for (QGroupBox *group : {ui_.gb_light_ctrl, ui_.gb_rad_setting, ui_.gb_setting_option}) group->setEnabled(open);
    for (QAction *action : {read_all_action_, save_file_action_, apply_file_action_}) action->setEnabled(open);
    if (open && ui_.bt_com_open->text() != ui_text("Close")) {
        for (QComboBox *combo : {ui_.cb_dist, ui_.cb_lot, ui_.cb_lux}) {
            combo->setEditText(QString());
            set_unread(combo, true);
        }
    }
    ui_.bt_com_open->setText(open ? ui_text("Close") : ui_text("Open"));
    show_title();
}

// The title: the tool's name, and what it waits for or the unit's saved flag
// as last read.
void Sedrake::show_title() {
    const std::optional<bool> saved = session_.saved_flag();
    if (session_.state() == PortState::waiting) {
        setWindowTitle(ui_text("%1 - waiting for %2").arg(title_, session_.watch().awaited()));
    } else if (session_.state() == PortState::open && saved) {
        setWindowTitle(*saved ? ui_text("%1 - settings saved in the unit").arg(title_)
                              : ui_text("%1 - settings not saved in the unit").arg(title_));
    } else {
        setWindowTitle(title_);
    }
}

// The notice that the port was gone goes with its return, unless what came
// back is not the unit that went away.
void Sedrake::show_reopened(const QString &name, const ReturnedUnit &unit) {
    if (name != ui_.cb_com->currentText()) ui_.cb_com->setCurrentText(name);  // back under a new name
    if (unit.distance_now) show_setting(ui_.cb_dist, *unit.distance_now);
    if (unit.same()) {
        if (notice_) notice_->close();
        return;
    }
    const QString other =
        unit.other_adapter
            ? ui_text("Another adapter is on %1 now, not the one that went away.").arg(name)
            : ui_text("A different unit answers on %1 now: its distance reads %2, the unit that went away had %3.")
                  .arg(name)
                  .arg(*unit.distance_now)
                  .arg(*unit.distance_before);
    session_.trace(other.toUtf8());
    show_notice(other, ui_text("The port is open again. Read its settings (F5) before writing any."));
}

void Sedrake::show_notice(const QString &text, const QString &detail) {
    if (!notice_) {
        notice_ = new QMessageBox(QMessageBox::Warning, ui_text("warning"), text, QMessageBox::Ok, this);
        notice_->setObjectName(QStringLiteral("gone_notice"));
        notice_->setAttribute(Qt::WA_DeleteOnClose);
        notice_->setWindowModality(Qt::NonModal);
    }
    notice_->setText(text);
    notice_->setInformativeText(detail);
    notice_->show();
    notice_->raise();
}

bool Sedrake::show_verdict(CallVerdict verdict) {
    switch (verdict) {
        case CallVerdict::done: return true;
        case CallVerdict::no_answer: warn(ui_text("no answer from the controller")); break;
        case CallVerdict::damaged: warn(ui_text("the controller's answer was damaged")); break;
        case CallVerdict::port_gone:
            warn(ui_text("the serial port %1 is gone").arg(session_.port_name()), reconnect_note());
            break;
        case CallVerdict::no_export: break;  // reported by the library binding
    }
    return false;
}

void Sedrake::func_light_bt_click(QPushButton *button) {
    const bool on = button == ui_.bt_light_on;
    session_.trace("bt light clicked");
    session_.trace(on ? "light on" : "light off");
    show_verdict(session_.light(on));
}

void Sedrake::func_flash_bt_click(QPushButton *button) {
    const bool on = button == ui_.bt_flash_on;
    session_.trace("bt flash clicked");
    session_.trace(on ? "flash on" : "flash off");
    show_verdict(session_.flash(on, area, group, addr));
}

// Neither is acknowledged: the title shows the flag as read back, and a
// flag that does not read leaves the title without it rather than a box.
void Sedrake::func_cfg_save_clear_click(QPushButton *button) {
    const bool save = button == ui_.bt_save_setting;
    session_.trace(save ? "save setting" : "clear setting");
    if (session_.save_or_clear(save) == CallVerdict::port_gone) show_verdict(CallVerdict::port_gone);
}

void Sedrake::func_sensor_bt_click(QPushButton *button) {
    const bool on = button == ui_.bt_sensor_on;
    session_.trace(on ? "sensor on" : "sensor off");
    show_verdict(session_.radar(on));
}

void Sedrake::func_dist_rw_bt_click(QPushButton *button) {
    read_or_write(button, {PortSession::dist, ui_.cb_dist, ui_.bt_dist_r, ui_.label_22, "rc dist w", "rc dist r",
                           "read dist: ", TD_DIST_MIN, TD_DIST_MAX});
}

void Sedrake::func_lot_rw_bt_click(QPushButton *button) {
    read_or_write(button, {PortSession::lot, ui_.cb_lot, ui_.bt_lot_r, ui_.label_23, "rc lot w", "rc lot r", nullptr,
                           TD_LOT_MIN, TD_LOT_MAX});
}

void Sedrake::func_lux_rw_bt_click(QPushButton *button) {
    read_or_write(button, {PortSession::lux, ui_.cb_lux, ui_.bt_lux_r, ui_.label_15, "rc lux w", "rc lux r", nullptr,
                           TD_LUX_MIN, TD_LUX_MAX});
}

// The edit text is parsed for Read as well: a text that is no number sends
// nothing; an empty box (nothing read yet) is read without a value to
// trace. A value to write must lie in the setting's range: the library
// would cut it to its low bits.
void Sedrake::read_or_write(QPushButton *button, const Setting &setting) {
    const bool read = button == setting.read_button;
    std::optional<int> value;
    if (!read || !setting.combo->currentText().trimmed().isEmpty()) {
        // Read traces any 32-bit value; Write sends only the setting's.
        value = parse_number(setting.combo->currentText(), setting.label->text(), setting.min, setting.max, read);
        if (!value) return;
        session_.trace(QByteArray::number(*value));
    }
    if (read) {
        session_.trace(setting.read_trace);
        const ReadResult result = session_.read(setting.which);
        if (!show_verdict(result.verdict)) return;
        if (setting.read_value_trace) session_.trace(setting.read_value_trace + QByteArray::number(result.value));
        show_setting(setting.combo, result.value);
    } else {
        session_.trace(setting.write_trace);
        if (show_verdict(session_.write(setting.which, *value))) set_unread(setting.combo, false);  // the unit took it
    }
}

// Decimal, or hex after "0x", as tandorctl takes them; blanks around the
// number and a sign allowed. A number outside min to max (or, with
// any_int, outside 32 bits) is said to be out of range, naming the box and
// min to max.
std::optional<int> Sedrake::parse_number(const QString &text, const QString &name, long long min, long long max,
                                         bool any_int) {
    const QString typed = text.trimmed();
    const tandor_tools::TypedNumber number = tandor_tools::parse_typed_number(typed.toStdString());
    using Kind = tandor_tools::TypedNumber::Kind;
    const long long low = any_int ? INT_MIN : min;
    const long long high = any_int ? INT_MAX : max;
    if (number.kind == Kind::number && number.value >= low && number.value <= high) return int(number.value);
    if (number.kind == Kind::empty) {
        warn(ui_text("no value entered"));
    } else if (number.kind == Kind::not_a_number) {
        warn(ui_text("not a number: ") + text);
    } else {
        warn(
            QString::fromStdString(tandor_tools::out_of_range_text(name.toStdString(), typed.toStdString(), min, max)));
    }
    return std::nullopt;
}

// A warning box; detail, when given, goes below the message.
void Sedrake::warn(const QString &message, const QString &detail) {
    QMessageBox box(QMessageBox::Warning, ui_text("warning"), message, QMessageBox::Ok, this);
    box.setInformativeText(detail);
    box.exec();
}

bool Sedrake::unread(const QComboBox *combo) { return combo->property("unread").toBool(); }

void Sedrake::set_unread(QComboBox *combo, bool unread) {
    combo->setProperty("unread", unread);
    QPalette palette = combo->palette();
    if (unread) palette.setColor(QPalette::Text, palette.color(QPalette::Disabled, QPalette::Text));
    combo->lineEdit()->setPalette(palette);
}

// Replaces the edit text only; the items and the current index stay.
void Sedrake::show_setting(QComboBox *combo, long value) {
    combo->setCurrentText(QString::number(value));
    set_unread(combo, false);
}

void Sedrake::show_settings(const tandorctl::Settings &settings) {
    QComboBox *const boxes[] = {ui_.cb_dist, ui_.cb_lot, ui_.cb_lux};
    for (std::size_t i = 0; i < tandorctl::kSettings.size(); ++i) show_setting(boxes[i], settings.values[i]);
}

void Sedrake::read_all() {
    if (session_.state() != PortState::open) return;
    const SettingsResult result = session_.read_all();
    if (result.verdict == CallVerdict::port_gone || result.verdict == CallVerdict::no_export) {
        show_verdict(result.verdict);
        return;
    }
    if (result.verdict != CallVerdict::done) {
        warn(QString::fromStdString(result.settings.problem));
        return;
    }
    show_settings(result.settings);
}

void Sedrake::save_settings_file() {
    if (session_.state() != PortState::open) return;
    const QString suggested = QDir(settings_folder_).filePath(QStringLiteral("settings.profile"));
    const QString path = QFileDialog::getSaveFileName(this, ui_text("Save settings to file"), suggested, file_filter());
    if (path.isEmpty()) return;
    settings_folder_ = QFileInfo(path).absolutePath();
    save_settings_to(path);
}

// Says where the settings went and what they were.
bool Sedrake::save_settings_to(const QString &path) {
    if (session_.state() != PortState::open) return false;
    const SaveOutcome outcome = session_.save_to_file(path);
    if (outcome.verdict != CallVerdict::done) return show_verdict(outcome.verdict);
    if (outcome.read) show_settings(outcome.settings);
    if (!outcome.problem.isEmpty()) {
        warn(ui_text("can't save %1").arg(QDir::toNativeSeparators(path)), outcome.problem);
        return false;
    }
    const tandorctl::Settings &settings = outcome.settings;
    QMessageBox box(QMessageBox::Information, ui_text("Save settings to file"),
                    ui_text("The settings of the unit on %1 are saved to %2")
                        .arg(session_.port_name(), QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath())),
                    QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("save_result"));
    box.setInformativeText(ui_text("dist %1, lot %2, lux %3, %4")
                               .arg(settings.values[0])
                               .arg(settings.values[1])
                               .arg(settings.values[2])
                               .arg(settings.saved ? ui_text("saved in the unit") : ui_text("not saved in the unit")));
    box.exec();
    return true;
}

void Sedrake::apply_settings_file() {
    if (session_.state() != PortState::open) return;
    const QString path =
        QFileDialog::getOpenFileName(this, ui_text("Apply settings file"), settings_folder_, file_filter());
    if (path.isEmpty()) return;
    settings_folder_ = QFileInfo(path).absolutePath();
    apply_settings_from(path);
}

// One box tells what became of each setting; the boxes show what was read
// back, which is what the unit holds now.
bool Sedrake::apply_settings_from(const QString &path) {
    if (session_.state() != PortState::open) return false;
    const ApplyOutcome outcome = session_.apply_file(path);
    if (outcome.verdict != CallVerdict::done) return show_verdict(outcome.verdict);
    if (!outcome.profile) {
        warn(QString::fromStdString(outcome.problem), ui_text("Nothing was sent."));
        return false;
    }
    QComboBox *const boxes[] = {ui_.cb_dist, ui_.cb_lot, ui_.cb_lux};
    for (const tandorctl::ApplyStep &step : outcome.result.steps) {
        for (std::size_t i = 0; i < tandorctl::kSettings.size(); ++i) {
            if (step.read && step.kind == tandorctl::StepKind::check && step.setting == i)
                show_setting(boxes[i], *step.read);
        }
    }
    const QStringList lines = apply_report(*outcome.profile, outcome.result);
    for (const QString &line : lines) session_.trace(line.toUtf8());
    const bool ok = outcome.result.verdict == tandorctl::Verdict::ok;
    const QString file = QFileInfo(path).fileName();
    const QString &port = session_.port_name();
    QMessageBox box(
        ok ? QMessageBox::Information : QMessageBox::Warning, ui_text("Apply settings file"),
        ok ? ui_text("%1 applied to %2: %3").arg(file, port, QString::fromStdString(outcome.result.done))
           : ui_text("%1 stopped on %2: %3").arg(file, port, QString::fromStdString(outcome.result.problem)),
        QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("apply_result"));
    box.setInformativeText(lines.join(QLatin1Char('\n')));
    box.exec();
    return ok;
}
