#include "sedrake.h"

#include "busy_cursor.h"
#include "form_aids.h"
#include "install_paths.h"
#include "message_texts.h"
#include "port_error_text.h"
#include "port_identity.h"
#include "system_ports.h"
#include "tandor.h"
#include "typed_number.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QIcon>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPixmap>
#include <QSignalBlocker>
#include <climits>
#include <cstdio>
#include <utility>

namespace {

QString ui_text(const char *text) { return QCoreApplication::translate("MainWnd", text); }

// Below the working directory first, as the tool has always looked; then
// in the program's own installation.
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

using SetExport = decltype(&::rc_dist_set);
using GetExport = decltype(&::rc_dist_get_ex);

// Why the port would not open, in the words tandorctl uses too.
QString open_failure_reason(int error_code) {
    if (const char *text = tandor_tools::port_error_text(error_code)) return ui_text(text);
    return error_code == 0 ? QString() : qt_error_string(error_code);
}

// The keys with which a combo box drops its list down.
bool opens_popup(const QKeyEvent &key) {
    return key.key() == Qt::Key_F4 ||
           ((key.key() == Qt::Key_Down || key.key() == Qt::Key_Up) && (key.modifiers() & Qt::AltModifier));
}

}  // namespace

// Only the program's own installation: a library planted in the working
// directory must not run inside the tool.
Sedrake::Sedrake() : QMainWindow(nullptr), library_(installed_library_path()), watch_([this] { return port_lost(); }) {
    setupUi(this);
    setWindowFlags(Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint);
    setFixedSize(806, 509);
    // Both sizes of the icon: the system picks the one for its scale.
    const QString icon = image_path(QStringLiteral("res/mainico.png"));
    QIcon window_icon(icon);
    if (sharp_image_path(icon, 2) != icon) window_icon.addFile(sharp_image_path(icon, 2));
    setWindowIcon(window_icon);
    // The label scales the logo to its size in device pixels.
    lb_logo->setPixmap(QPixmap(sharp_image_path(image_path(QStringLiteral("res/veltora.png")), devicePixelRatioF())));
    // What is typed is what is sent: no inline completion that turns "3"
    // into "30" behind the operator's back.
    // The lists are the form's: Enter takes the typed text as it is and
    // never adds it to the list.
    for (QComboBox *combo : {cb_com, cb_baud, cb_dist, cb_lot, cb_lux}) {
        combo->setCompleter(nullptr);
        combo->setInsertPolicy(QComboBox::NoInsert);
    }
    combox_init();
    bt_event_connect();
    cb_com->installEventFilter(this);
    add_form_aids(*this);
    add_operator_features();
    show();
}

void Sedrake::combox_init() {
    const QList<SystemPort> ports = system_ports();
    if (ports.isEmpty()) return;
    fill_port_box(*cb_com, ports);
}

// An adapter plugged in after start shows up; the typed text stays.
void Sedrake::refresh_port_list() {
    const QString typed = cb_com->currentText();
    combox_init();
    cb_com->setEditText(typed);
}

bool Sedrake::eventFilter(QObject *watched, QEvent *event) {
    if (watched == cb_com) {
        const bool click = event->type() == QEvent::MouseButtonPress;
        const bool key = event->type() == QEvent::KeyPress && opens_popup(*static_cast<QKeyEvent *>(event));
        if (click || key) refresh_port_list();
    }
    return QMainWindow::eventFilter(watched, event);
}

void Sedrake::bt_event_connect() {
    using Handler = void (Sedrake::*)(QPushButton *);
    const std::pair<QPushButton *, Handler> wiring[] = {
        {bt_com_open, &Sedrake::func_com_open},
        {bt_light_on, &Sedrake::func_light_bt_click},
        {bt_light_off, &Sedrake::func_light_bt_click},
        {bt_flash_on, &Sedrake::func_flash_bt_click},
        {bt_flash_off, &Sedrake::func_flash_bt_click},
        {bt_save_setting, &Sedrake::func_cfg_save_clear_click},
        {bt_clear_setting, &Sedrake::func_cfg_save_clear_click},
        {bt_sensor_on, &Sedrake::func_sensor_bt_click},
        {bt_sensor_off, &Sedrake::func_sensor_bt_click},
        {bt_dist_r, &Sedrake::func_dist_rw_bt_click},
        {bt_dist_w, &Sedrake::func_dist_rw_bt_click},
        {bt_lot_r, &Sedrake::func_lot_rw_bt_click},
        {bt_lot_w, &Sedrake::func_lot_rw_bt_click},
        {bt_lux_r, &Sedrake::func_lux_rw_bt_click},
        {bt_lux_w, &Sedrake::func_lux_rw_bt_click},
    };
    for (const auto &[button, handler] : wiring)
        connect(button, &QPushButton::toggled, this,
                [this, button = button, handler = handler] { (this->*handler)(button); });
}

// port_open_ is the port state; the button's text follows it. Pressing the
// button ends a wait for a lost port to come back.
void Sedrake::func_com_open(QPushButton *) {
    if (!port_open_) {
        end_wait();
        const QString name = cb_com->currentText();
        if (name.trimmed().isEmpty()) {
            warn(ui_text("no port entered: pick a port from the list or type its name"));
            return;
        }
        if (name.toUtf8().size() > tandor_tools::kPortNameMax) {
            warn(ui_text("can't open uart: ") + name, ui_text(tandor_tools::kPortNameTooLong));
            return;
        }
        const auto baud_rate = parse_number(cb_baud->currentText(), ui_text("baud rate"), 0, INT_MAX);
        if (!baud_rate) return;
        open_port(name, *baud_rate, false);
    } else {
        close_port();
    }
}

bool Sedrake::open_port(const QString &name, int baud_rate, bool reopening) {
    const QByteArray port = name.toUtf8();
    const auto uart_open = TANDOR_EXPORT(library_, td_uart_open);
    const auto uart_state = TANDOR_EXPORT(library_, td_uart_state);
    const auto dist_get = TANDOR_EXPORT(library_, rc_dist_get_ex);
    if (!uart_open || !uart_state || !dist_get) return false;
    int opened = 0;
    int error_code = 0;
    {
        BusyCursor busy;
        opened = uart_open(port.constData(), baud_rate);
        if (opened < 0) uart_state(&error_code);
    }
    // The button looks pressed exactly while the port is open.
    const QSignalBlocker quiet(bt_com_open);
    if (opened < 0) {
        bt_com_open->setChecked(false);
        if (!reopening) warn(ui_text("can't open uart: ") + name, open_failure_reason(error_code));
        return false;
    }
    port_open_ = true;
    if (!reopening) unit_distance_.reset();
    open_name_ = name;
    open_baud_rate_ = baud_rate;
    open_identity_ = port_identity(name);
    saved_flag_.reset();
    bt_com_open->setChecked(true);
    set_groups_enabled(true);
    bt_com_open->setText(ui_text("Close"));
    // What the boxes show came from another unit, or from none: they are
    // empty until read or typed in.
    for (QComboBox *combo : {cb_dist, cb_lot, cb_lux}) {
        combo->setEditText(QString());
        set_unread(combo, true);
    }
    show_title();
    watch_.watch();
    int distance = 0;
    int result = TD_GET_OK;
    {
        BusyCursor busy;
        result = dist_get(&distance);
    }
    if (reopening ? port_gone_quietly() : port_gone()) return !reopening;
    if (result == TD_GET_OK) {
        show_setting(cb_dist, distance);
    } else if (reopening) {
        // Not the unit that went away, or not yet answering: closed
        // again, and the wait goes on.
        watch_.wait_for(open_name_, open_identity_);
        drop_port(port);
        show_title();
        return false;
    } else {
        warn(result == TD_GET_NO_ANSWER ? ui_text("no answer from the controller")
                                        : ui_text("the controller's answer was damaged"));
    }
    return true;
}

void Sedrake::close_port() {
    const QByteArray port = cb_com->currentText().toUtf8();
    watch_.stop();
    drop_port(port);
}

void Sedrake::drop_port(const QByteArray &name) {
    const auto uart_close = TANDOR_EXPORT(library_, td_uart_close);
    if (!uart_close) return;
    trace("Close uart");
    port_open_ = false;
    saved_flag_.reset();
    {
        const QSignalBlocker quiet(bt_com_open);
        bt_com_open->setChecked(false);
    }
    bt_com_open->setText(ui_text("Open"));
    set_groups_enabled(false);
    uart_close(name.constData());
}

bool Sedrake::port_gone_quietly() {
    traffic_.exchange_done();
    if (!port_lost()) return false;
    close_and_wait();
    return true;
}

bool Sedrake::port_gone() {
    traffic_.exchange_done();
    if (!port_lost()) return false;
    const QString name = open_name_;
    close_and_wait();
    warn(ui_text("the serial port %1 is gone").arg(name), reconnect_note());
    return true;
}

bool Sedrake::port_lost() {
    const auto uart_state = TANDOR_EXPORT(library_, td_uart_state);
    return port_open_ && uart_state && uart_state(nullptr) == TD_PORT_LOST;
}

void Sedrake::func_light_bt_click(QPushButton *button) {
    const bool on = button == bt_light_on;
    const auto light = on ? TANDOR_EXPORT(library_, rc_light_on) : TANDOR_EXPORT(library_, rc_light_off);
    if (!light) return;
    trace("bt light clicked");
    trace(on ? "light on" : "light off");
    light();
    port_gone();
}

void Sedrake::func_flash_bt_click(QPushButton *button) {
    const bool on = button == bt_flash_on;
    const auto flash = on ? TANDOR_EXPORT(library_, td_flash_on) : TANDOR_EXPORT(library_, td_flash_off);
    if (!flash) return;
    trace("bt flash clicked");
    trace(on ? "flash on" : "flash off");
    {
        BusyCursor busy;
        flash(area, group, addr);
    }
    port_gone();
}

void Sedrake::func_cfg_save_clear_click(QPushButton *button) {
    const auto cfg_save_set = TANDOR_EXPORT(library_, rc_cfg_save_set);
    if (!cfg_save_set) return;
    const bool save = button == bt_save_setting;
    trace(save ? "save setting" : "clear setting");
    cfg_save_set(save ? 1 : 0);
    if (port_gone()) return;
    // The controller does not acknowledge either: the title shows the flag
    // as it reads now.
    const auto save_get = TANDOR_EXPORT(library_, rc_cfg_save_get_ex);
    if (!save_get) return;
    int flag = 0;
    int result = TD_GET_OK;
    {
        BusyCursor busy;
        result = save_get(&flag);
    }
    if (port_gone()) return;
    if (result == TD_GET_OK)
        saved_flag_ = flag == 1;
    else
        saved_flag_.reset();
    show_title();
}

void Sedrake::func_sensor_bt_click(QPushButton *button) {
    const bool on = button == bt_sensor_on;
    const auto radar = on ? TANDOR_EXPORT(library_, rc_radar_on) : TANDOR_EXPORT(library_, rc_radar_off);
    if (!radar) return;
    trace(on ? "sensor on" : "sensor off");
    radar();
    port_gone();
}

void Sedrake::func_dist_rw_bt_click(QPushButton *button) {
    read_or_write(button, {cb_dist, bt_dist_r, label_22, "rc dist w", "rc_dist_set", "rc dist r", "rc_dist_get_ex",
                           "read dist: ", TD_DIST_MIN, TD_DIST_MAX});
}

void Sedrake::func_lot_rw_bt_click(QPushButton *button) {
    read_or_write(button, {cb_lot, bt_lot_r, label_23, "rc lot w", "rc_lot_set", "rc lot r", "rc_lot_get_ex", nullptr,
                           TD_LOT_MIN, TD_LOT_MAX});
}

void Sedrake::func_lux_rw_bt_click(QPushButton *button) {
    read_or_write(button, {cb_lux, bt_lux_r, label_15, "rc lux w", "rc_lux_set", "rc lux r", "rc_lux_get_ex", nullptr,
                           TD_LUX_MIN, TD_LUX_MAX});
}

// The edit text is parsed for Read as well: a text that is no number sends
// nothing; an empty box (nothing read yet) is read without a value to
// trace. A value to write must lie in the setting's range: the library
// would cut it to its low bits. The _ex getters tell a value of 1 from no
// answer at all and from a damaged one.
void Sedrake::read_or_write(QPushButton *button, const Setting &setting) {
    const bool read = button == setting.read_button;
    const QString name = setting.label->text();
    std::optional<int> value;
    if (!read || !setting.combo->currentText().trimmed().isEmpty()) {
        // Read traces any 32-bit value; Write sends only the setting's.
        value = parse_number(setting.combo->currentText(), name, setting.min, setting.max, read);
        if (!value) return;
    }
    const QString no_answer = ui_text("no answer from the controller");
    if (read) {
        const auto get = library_.get<GetExport>(setting.get_export);
        if (!get) return;
        if (value) trace(QByteArray::number(*value));
        trace(setting.read_trace);
        int read = 0;
        int result = TD_GET_OK;
        {
            BusyCursor busy;
            result = get(&read);
        }
        if (port_gone()) return;
        if (result != TD_GET_OK) {
            warn(result == TD_GET_BAD_ANSWER ? ui_text("the controller's answer was damaged") : no_answer);
            return;
        }
        if (setting.read_value_trace) trace(setting.read_value_trace + QByteArray::number(read));
        show_setting(setting.combo, read);
    } else {
        const auto set = library_.get<SetExport>(setting.set_export);
        if (!set) return;
        trace(QByteArray::number(*value));
        trace(setting.write_trace);
        int result = 0;
        {
            BusyCursor busy;
            result = set(*value);
        }
        if (port_gone()) return;
        // The set counts four bytes as its acknowledgement; the verdict
        // tells a damaged or foreign one.
        const auto last_exchange = TANDOR_EXPORT(library_, td_last_exchange);
        if (last_exchange && last_exchange() == TD_EXCHANGE_BAD_ANSWER) {
            warn(ui_text("the controller's answer was damaged"));
        } else if (result == 1) {
            warn(no_answer);
        } else {
            set_unread(setting.combo, false);  // the unit took it
            if (setting.combo == cb_dist) unit_distance_ = *value;
        }
    }
}

void Sedrake::set_groups_enabled(bool enabled) {
    for (QGroupBox *group : {gb_light_ctrl, gb_rad_setting, gb_setting_option}) group->setEnabled(enabled);
    for (QAction *action : {read_all_action_, save_file_action_, apply_file_action_}) {
        if (action) action->setEnabled(enabled);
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

// Flushed at once so the lines keep their order with the library's own
// output even where the two do not share one C runtime.
void Sedrake::trace(const QByteArray &line) {
    std::printf("%s\n", line.constData());
    std::fflush(stdout);
    traffic_.add_trace(line);
}

// A warning box; detail, when given, goes below the message.
void Sedrake::warn(const QString &message, const QString &detail) {
    QMessageBox box(QMessageBox::Warning, ui_text("warning"), message, QMessageBox::Ok, this);
    box.setInformativeText(detail);
    box.exec();
}
