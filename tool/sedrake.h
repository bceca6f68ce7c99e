// The main window of the setting tool: port selection, radar settings,
// lamp and radar switches, each button calling one Tandor export.
#pragma once

#include "tandor_library.h"
#include "ui_MainWidgetSimp.h"

#include <QMainWindow>
#include <optional>

class QComboBox;
class QPushButton;

class Sedrake : public QMainWindow, public Ui_MainWnd {
    Q_OBJECT

public:
    // Throws std::runtime_error, before any widget exists, when the library
    // cannot be loaded.
    Sedrake();

protected:
    // Re-reads the port list as it is about to drop down.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // One radar setting: its combo box, its Read button, and its exports and
    // trace texts.
    struct Setting {
        QComboBox *combo;
        QPushButton *read_button;
        const char *write_trace;
        const char *set_export;
        const char *read_trace;
        const char *get_export;
        const char *read_value_trace;  // nullptr: the value read is not traced
        int min;                       // what the controller takes, checked before a write
        int max;
    };

    void combox_init();
    void bt_event_connect();

    void func_com_open(QPushButton *button);
    void func_light_bt_click(QPushButton *button);
    void func_flash_bt_click(QPushButton *button);
    void func_cfg_save_clear_click(QPushButton *button);
    void func_sensor_bt_click(QPushButton *button);
    void func_dist_rw_bt_click(QPushButton *button);
    void func_lot_rw_bt_click(QPushButton *button);
    void func_lux_rw_bt_click(QPushButton *button);

    void read_or_write(QPushButton *button, const Setting &setting);
    void set_groups_enabled(bool enabled);
    std::optional<int> parse_number(const QString &text);
    void warn(const QString &message, const QString &detail = QString());
    void refresh_port_list();
    void close_port(QPushButton *button);
    // After a call: a port whose device went away is closed and said so;
    // true when that happened.
    bool port_gone();

    // Lamp area, group and number of the flash commands.
    static constexpr int area = 255;
    static constexpr int group = 255;
    static constexpr int addr = 255;

    TandorLibrary library_;
    bool port_open_ = false;
};
