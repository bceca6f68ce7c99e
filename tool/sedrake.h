// The main window of the setting tool: port selection, radar settings,
// lamp and radar switches, each button calling one Tandor export.
#pragma once

#include "port_watch.h"
#include "tandor_library.h"
#include "traffic_log.h"
#include "ui_MainWidgetSimp.h"
#include "unit_settings.h"

#include <QMainWindow>
#include <QPointer>
#include <optional>

class QAction;
class QComboBox;
class QLabel;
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

    // The settings of the unit on the open port, as the context menu and its
    // keys reach them (sedrake_settings.cpp): read into their boxes (F5),
    // written to a profile as tandorctl dump writes it (Ctrl+S), a profile
    // applied as tandorctl apply does it (Ctrl+O). The file dialogs end in
    // save_settings_to and apply_settings_from.
    QAction *read_all_action() const { return read_all_action_; }
    QAction *save_file_action() const { return save_file_action_; }
    QAction *apply_file_action() const { return apply_file_action_; }
    void read_all();
    bool save_settings_to(const QString &path);
    bool apply_settings_from(const QString &path);

    // Whether a setting box still shows a value not read from the unit on
    // the open port (greyed).
    static bool unread(const QComboBox *combo);

protected:
    // Re-reads the port list as it is about to drop down.
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Both windows' places are kept for the next run.
    void closeEvent(QCloseEvent *event) override;

private:
    // One radar setting: its combo box, its Read button, and its exports and
    // trace texts.
    struct Setting {
        QComboBox *combo;
        QPushButton *read_button;
        QLabel *label;  // names the setting in messages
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

    // Opens the port and asks the controller for its distance, as the Open
    // button does. A reopen shows no box: a port that will not open, or
    // whose controller does not answer, is closed again and waited for.
    bool open_port(const QString &name, int baud_rate, bool reopening);
    void read_or_write(QPushButton *button, const Setting &setting);
    void trace(const QByteArray &line);
    void set_groups_enabled(bool enabled);
    // The value typed in a box, or nullopt after saying why not.
    std::optional<int> parse_number(const QString &text, const QString &name, long long min, long long max,
                                    bool any_int = false);
    void warn(const QString &message, const QString &detail = QString());
    void refresh_port_list();
    void close_port();
    // The port closed and the window in its closed state, as before the
    // first Open.
    void drop_port(const QByteArray &name);
    // After a call: the exchange's verdict goes to the traffic log, and a
    // port whose device went away is closed and said so; true when that
    // happened.
    bool port_gone();
    // The same without the box: a reopen that fails goes on waiting.
    bool port_gone_quietly();
    // The open port's device went away (asked of the library, which looks).
    bool port_lost();

    // Around the fixed form (sedrake_operator.cpp): the traffic window, the
    // watch on the open port, and the wait for a lost one to come back.
    void add_operator_features();
    // The watch found the port gone between the operator's actions.
    void port_lost_unprompted();
    // What the gone notices say below their text: the tool reconnects.
    QString reconnect_note() const;
    // The notice that a port went or what came back, without a modal loop.
    void show_notice(const QString &text, const QString &detail);
    // Closes the lost port and waits for its name to come back.
    void close_and_wait();
    // The awaited port is there again: opened at the same baud rate.
    void reopen(const QString &name);
    // The operator opened a port or chose another: no more waiting.
    void end_wait();
    // The title: the tool's name, and what it waits for or the unit's saved
    // flag as last read.
    void show_title();

    // The library's settings calls, or nullopt (each missing one reported).
    std::optional<tandorctl::UnitCalls> unit_calls();
    // Marks a box as showing what the unit holds, or not.
    void set_unread(QComboBox *combo, bool unread);
    // Shows a value read from or written to the unit in its box.
    void show_setting(QComboBox *combo, long value);
    void add_settings_actions();
    void save_settings_file();
    void apply_settings_file();
    // The traffic window the first time it shows: where it was last time,
    // else beside the main window.
    void place_traffic_window();

    // Lamp area, group and number of the flash commands.
    static constexpr int area = 255;
    static constexpr int group = 255;
    static constexpr int addr = 255;

    TandorLibrary library_;
    bool port_open_ = false;
    QString open_name_;  // the port as it was opened, its baud rate and its adapter
    int open_baud_rate_ = 0;
    QString open_identity_;
    QString title_;
    TrafficLog traffic_;
    TrafficWindow *traffic_window_ = nullptr;
    QAction *traffic_action_ = nullptr;
    PortWatch watch_;
    QPointer<QMessageBox> gone_notice_;
    QAction *read_all_action_ = nullptr;
    QAction *save_file_action_ = nullptr;
    QAction *apply_file_action_ = nullptr;
    std::optional<bool> saved_flag_;     // as last read from the unit on the open port
    std::optional<long> unit_distance_;  // as last read from or written to that unit
    QString settings_folder_;            // where the last settings file was
    bool traffic_placed_ = false;
};
