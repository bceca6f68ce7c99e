// The main window of the setting tool: port selection, radar settings,
// lamp and radar switches, each button calling one Tandor export.
#pragma once

#include "port_watch.h"
#include "tandor_library.h"
#include "traffic_log.h"
#include "ui_MainWidgetSimp.h"

#include <QMainWindow>
#include <QPointer>
#include <optional>

class QAction;
class QComboBox;
class QMessageBox;
class QPushButton;
class TrafficWindow;

class Sedrake : public QMainWindow, public Ui_MainWnd {
    Q_OBJECT

public:
    // Throws std::runtime_error, before any widget exists, when the library
    // cannot be loaded.
    Sedrake();

    // The window onto the wire (Ctrl+T and the context menu show and hide it).
    TrafficWindow *traffic_window() const { return traffic_window_; }
    QAction *traffic_action() const { return traffic_action_; }
    TrafficLog &traffic_log() { return traffic_; }
    const PortWatch &port_watch() const { return watch_; }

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

    // Opens the port and asks the controller once, as the Open button does;
    // the box for a port that will not open only when tell_failure is set.
    bool open_port(const QString &name, int baud_rate, bool tell_failure);
    void read_or_write(QPushButton *button, const Setting &setting);
    void trace(const QByteArray &line);
    void set_groups_enabled(bool enabled);
    std::optional<int> parse_number(const QString &text);
    void warn(const QString &message, const QString &detail = QString());
    void refresh_port_list();
    void close_port(QPushButton *button);
    // After a call: the exchange's verdict goes to the traffic log, and a
    // port whose device went away is closed and said so; true when that
    // happened.
    bool port_gone();
    // The open port's device went away (asked of the library, which looks).
    bool port_lost();

    // Around the fixed form (sedrake_operator.cpp): the traffic window, the
    // watch on the open port, and the wait for a lost one to come back.
    void add_operator_features();
    // The watch found the port gone between the operator's actions.
    void port_lost_unprompted();
    // Closes the lost port and waits for its name to come back.
    void close_and_wait();
    // The awaited port is there again: opened at the same baud rate.
    void reopen(const QString &name);
    // The operator opened a port or chose another: no more waiting.
    void end_wait();

    // Lamp area, group and number of the flash commands.
    static constexpr int area = 255;
    static constexpr int group = 255;
    static constexpr int addr = 255;

    TandorLibrary library_;
    bool port_open_ = false;
    QString open_name_;  // the port as it was opened, and its baud rate
    int open_baud_rate_ = 0;
    QString title_;
    TrafficLog traffic_;
    TrafficWindow *traffic_window_ = nullptr;
    QAction *traffic_action_ = nullptr;
    PortWatch watch_;
    QPointer<QMessageBox> gone_notice_;
};
