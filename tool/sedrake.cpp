#include "sedrake.h"

#include "install_paths.h"
#include "tandor.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QIcon>
#include <QMessageBox>
#include <QPixmap>
#include <QSerialPortInfo>
#include <cstdio>
#include <utility>

namespace {

QString ui_text(const char* text)
{
    return QCoreApplication::translate("MainWnd", text);
}

// Flushed at once so the lines keep their order with the library's own
// output even where the two do not share one C runtime.
void trace(const QByteArray& line)
{
    std::printf("%s\n", line.constData());
    std::fflush(stdout);
}

// Below the working directory first, as the tool has always looked; then
// in the program's own installation.
QString image_path(const QString& relative)
{
    if (QFileInfo::exists(relative))
        return relative;
    return installed_image_path(QFileInfo(relative).fileName());
}

using SetExport = decltype(&::rc_dist_set);
using GetExport = decltype(&::rc_dist_get_ex);

}  // namespace

// Only the program's own installation: a library planted in the working
// directory must not run inside the tool.
Sedrake::Sedrake()
    : QMainWindow(nullptr),
      library_(installed_library_path())
{
    setupUi(this);
    setWindowFlags(Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint);
    setFixedSize(806, 509);
    setWindowIcon(QIcon(image_path(QStringLiteral("res/mainico.png"))));
    lb_logo->setPixmap(QPixmap(image_path(QStringLiteral("res/veltora.png"))));
    combox_init();
    bt_event_connect();
    show();
}

void Sedrake::combox_init()
{
    const auto ports = QSerialPortInfo::availablePorts();
    if (ports.isEmpty())
        return;
    cb_com->clear();
    for (const QSerialPortInfo& port : ports)
        cb_com->addItem(port.portName());
}

void Sedrake::bt_event_connect()
{
    using Handler = void (Sedrake::*)(QPushButton*);
    const std::pair<QPushButton*, Handler> wiring[] = {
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
    for (const auto& [button, handler] : wiring)
        connect(button, &QPushButton::toggled, this,
                [this, button = button, handler = handler] { (this->*handler)(button); });
}

// The button's text is the port state: "Open" while closed, "Close" while open.
void Sedrake::func_com_open(QPushButton* button)
{
    const QByteArray port = cb_com->currentText().toUtf8();
    if (button->text() == ui_text("Open")) {
        const auto baud_rate = parse_number(cb_baud->currentText());
        if (!baud_rate)
            return;
        const auto uart_open = TANDOR_EXPORT(library_, td_uart_open);
        if (!uart_open)
            return;
        if (uart_open(port.constData(), *baud_rate) < 0) {
            warn(ui_text("can't open uart: ") + cb_com->currentText());
            return;
        }
        set_groups_enabled(true);
        // Asks the controller once; the answer is not shown.
        if (const auto dist_get = TANDOR_EXPORT(library_, rc_dist_get))
            dist_get();
        button->setText(ui_text("Close"));
    } else {
        const auto uart_close = TANDOR_EXPORT(library_, td_uart_close);
        if (!uart_close)
            return;
        trace("Close uart");
        button->setText(ui_text("Open"));
        set_groups_enabled(false);
        uart_close(port.constData());
    }
}

void Sedrake::func_light_bt_click(QPushButton* button)
{
    const bool on = button == bt_light_on;
    const auto light = on ? TANDOR_EXPORT(library_, rc_light_on) : TANDOR_EXPORT(library_, rc_light_off);
    if (!light)
        return;
    trace("bt light clicked");
    trace(on ? "light on" : "light off");
    light();
}

void Sedrake::func_flash_bt_click(QPushButton* button)
{
    const bool on = button == bt_flash_on;
    const auto flash = on ? TANDOR_EXPORT(library_, td_flash_on) : TANDOR_EXPORT(library_, td_flash_off);
    if (!flash)
        return;
    trace("bt flash clicked");
    trace(on ? "flash on" : "flash off");
    flash(area_, group_, addr_);
}

void Sedrake::func_cfg_save_clear_click(QPushButton* button)
{
    const auto cfg_save_set = TANDOR_EXPORT(library_, rc_cfg_save_set);
    if (!cfg_save_set)
        return;
    const bool save = button == bt_save_setting;
    trace(save ? "save setting" : "clear setting");
    cfg_save_set(save ? 1 : 0);
}

void Sedrake::func_sensor_bt_click(QPushButton* button)
{
    const bool on = button == bt_sensor_on;
    const auto radar = on ? TANDOR_EXPORT(library_, rc_radar_on) : TANDOR_EXPORT(library_, rc_radar_off);
    if (!radar)
        return;
    trace(on ? "sensor on" : "sensor off");
    radar();
}

void Sedrake::func_dist_rw_bt_click(QPushButton* button)
{
    read_or_write(button, {cb_dist, bt_dist_r, "rc dist w", "rc_dist_set", "rc dist r", "rc_dist_get_ex",
                           "read dist: "});
}

void Sedrake::func_lot_rw_bt_click(QPushButton* button)
{
    read_or_write(button, {cb_lot, bt_lot_r, "rc lot w", "rc_lot_set", "rc lot r", "rc_lot_get_ex", nullptr});
}

void Sedrake::func_lux_rw_bt_click(QPushButton* button)
{
    read_or_write(button, {cb_lux, bt_lux_r, "rc lux w", "rc_lux_set", "rc lux r", "rc_lux_get_ex", nullptr});
}

// The edit text is parsed for Read as well: a text that is no number sends
// nothing. The _ex getters tell a value of 1 from no answer at all.
void Sedrake::read_or_write(QPushButton* button, const Setting& setting)
{
    const auto value = parse_number(setting.combo->currentText());
    if (!value)
        return;
    const QString no_answer = ui_text("no answer from the controller");
    if (button == setting.read_button) {
        const auto get = library_.get<GetExport>(setting.get_export);
        if (!get)
            return;
        trace(QByteArray::number(*value));
        trace(setting.read_trace);
        int read = 0;
        if (get(&read) != 0) {
            warn(no_answer);
            return;
        }
        if (setting.read_value_trace)
            trace(setting.read_value_trace + QByteArray::number(read));
        // Replaces the edit text only; the items and the current index stay.
        setting.combo->setCurrentText(QString::number(read));
    } else {
        const auto set = library_.get<SetExport>(setting.set_export);
        if (!set)
            return;
        trace(QByteArray::number(*value));
        trace(setting.write_trace);
        if (set(*value) == 1)
            warn(no_answer);
    }
}

void Sedrake::set_groups_enabled(bool enabled)
{
    for (QGroupBox* group : {gb_light_ctrl, gb_rad_setting, gb_setting_option})
        group->setEnabled(enabled);
}

// Decimal digits only, blanks around them and a sign allowed, within 32 bits.
std::optional<int> Sedrake::parse_number(const QString& text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    if (ok)
        return value;
    warn(ui_text("not a number: ") + text);
    return std::nullopt;
}

void Sedrake::warn(const QString& message)
{
    QMessageBox::information(this, ui_text("warning"), message);
}
