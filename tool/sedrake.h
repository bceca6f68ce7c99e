// The main window of the setting tool: port selection, radar settings,
// lamp and radar switches. It shows the form and what the port session
// (port_session.h) reports; the session owns the port.
#pragma once

#include "port_session.h"
#include "tandor_library.h"
#include "ui_MainWidgetSimp.h"

#include <QMainWindow>
#include <QPointer>
#include <optional>

class QAction;
class QComboBox;
class QLabel;
class QMessageBox;
class QPushButton;
class TrafficWindow;

class Sedrake : public QMainWindow {
    Q_OBJECT

public:
    // Throws std::runtime_error, before any widget exists, when the library
    // cannot be loaded.
    Sedrake();

    // The form's widgets, under their object names.
    const Ui_MainWnd &form() const { return ui_; }
    PortSession &session() { return session_; }

    // The window onto the wire (Ctrl+T and the context menu show and hide it).
    TrafficWindow *traffic_window() const { return traffic_window_; }
    QAction *traffic_action() const { return traffic_action_; }
    TrafficLog &traffic_log() { return session_.traffic_log(); }
    const PortWatch &port_watch() const { return session_.watch(); }

    // The settings of the unit on the open port, as the context menu and its
    // keys reach them: read into their boxes (F5), written to a profile as
    // tandorctl dump writes it (Ctrl+S), a profile applied as tandorctl apply
    // does it (Ctrl+O). The file dialogs end in save_settings_to and
    // apply_settings_from.
    QAction *read_all_action() const { return read_all_action_; }
    QAction *save_file_action() const { return save_file_action_; }
    QAction *apply_file_action() const { return apply_file_action_; }
    void read_all();
    bool save_settings_to(const QString &path);
    bool apply_settings_from(const QString &path);

    // Whether a setting box shows no value read from the unit on the open
    // port.
    static bool unread(const QComboBox *combo);

protected:
    // Re-reads the port list as it is about to drop down.
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Both windows' places are kept for the next run.
    void closeEvent(QCloseEvent *event) override;

private:
    // One radar setting: its box, Read button and label, and its trace texts.
    struct Setting {
        PortSession::Setting which;
        QComboBox *combo;
        QPushButton *read_button;
        QLabel *label;  // names the setting in messages
        const char *write_trace;
        const char *read_trace;
        const char *read_value_trace;  // nullptr: the value read is not traced
        int min;                       // what the controller takes, checked before a write
        int max;
    };

    void combox_init();
    void bt_event_connect();
    void add_actions();
    void add_keyboard_menu();

    void func_com_open(QPushButton *button);
    void func_light_bt_click(QPushButton *button);
    void func_flash_bt_click(QPushButton *button);
    void func_cfg_save_clear_click(QPushButton *button);
    void func_sensor_bt_click(QPushButton *button);
    void func_dist_rw_bt_click(QPushButton *button);
    void func_lot_rw_bt_click(QPushButton *button);
    void func_lux_rw_bt_click(QPushButton *button);
    void read_or_write(QPushButton *button, const Setting &setting);

    // What the session reports, shown.
    void show_state(PortState state);
    void show_title();
    void show_opened(const OpenResult &result);
    void show_reopened(const QString &name, const ReturnedUnit &unit);
    // A call's verdict in words, where it is not done; true when it was.
    bool show_verdict(CallVerdict verdict);
    // The notice that a port went or what came back, without a modal loop.
    void show_notice(const QString &text, const QString &detail);
    // What the gone notices say below their text: the tool reconnects.
    static QString reconnect_note();

    // The value typed in a box, or nullopt after saying why not.
    std::optional<int> parse_number(const QString &text, const QString &name, long long min, long long max,
                                    bool any_int = false);
    void warn(const QString &message, const QString &detail = QString());
    void refresh_port_list();
    // Marks a box as showing what the unit holds, or not.
    void set_unread(QComboBox *combo, bool unread);
    // Shows a value read from or written to the unit in its box.
    void show_setting(QComboBox *combo, long value);
    void show_settings(const tandorctl::Settings &settings);
    void save_settings_file();
    void apply_settings_file();
    // The traffic window the first time it shows: where it was last time,
    // else beside the main window.
    void place_traffic_window();

    // Lamp area, group and number of the flash commands.
    static constexpr int area = 255;
    static constexpr int group = 255;
    static constexpr int addr = 255;

    Ui_MainWnd ui_;
    TandorLibrary library_;
    PortSession session_;
    QString title_;
    TrafficWindow *traffic_window_ = nullptr;
    QAction *traffic_action_ = nullptr;
    QAction *read_all_action_ = nullptr;
    QAction *save_file_action_ = nullptr;
    QAction *apply_file_action_ = nullptr;
    QPointer<QMessageBox> notice_;
    QString settings_folder_;  // where the last settings file was
    bool traffic_placed_ = false;
};
