// The serial port as Sedrake works it: the port opened and closed, the watch
// on it and the wait for a lost one to come back, the unit's saved flag and
// distance as last read, and the calls that reach the unit. It says what
// happened through plain results and signals; the window only shows them.
#pragma once

#include "port_watch.h"
#include "tandor_library.h"
#include "traffic_log.h"
#include "unit_settings.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <optional>

enum class PortState { closed, open, waiting };

// What became of one call to the unit.
enum class CallVerdict { done, no_answer, damaged, port_gone, no_export };

struct OpenResult {
    bool opened = false;
    int error_code = 0;  // when not opened: the platform's code, 0 when it gave none
    CallVerdict distance = CallVerdict::done;
    int distance_value = 0;  // when distance is done
};

struct ReadResult {
    CallVerdict verdict = CallVerdict::done;
    int value = 0;  // when done
};

struct SettingsResult {
    CallVerdict verdict = CallVerdict::done;
    tandorctl::Settings settings;  // settings.verdict and problem tell a failed read
};

struct ApplyOutcome {
    CallVerdict verdict = CallVerdict::done;
    std::optional<tandorctl::Profile> profile;  // nullopt: the file did not read, problem says why
    std::string problem;
    tandorctl::ApplyResult result;
};

// What answers on a port opened again after it went away, against the unit
// that went away.
struct ReturnedUnit {
    bool other_adapter = false;  // the system tells another adapter under the name
    std::optional<long> distance_before;
    std::optional<long> distance_now;
    bool same() const { return !other_adapter && (!distance_before || distance_before == distance_now); }
};

struct SaveOutcome {
    CallVerdict verdict = CallVerdict::done;
    QString problem;    // empty when the file was written
    bool read = false;  // settings were read from the unit
    tandorctl::Settings settings;
};

class PortSession : public QObject {
    Q_OBJECT

public:
    // The settings' index in tandorctl::kSettings.
    enum Setting { dist = 0, lot = 1, lux = 2 };

    explicit PortSession(TandorLibrary &library, QObject *parent = nullptr);

    PortState state() const;
    // The port as it was opened (or is awaited), and its baud rate.
    const QString &port_name() const { return name_; }
    int baud_rate() const { return baud_rate_; }
    // The unit's saved flag as last read, nullopt when unknown.
    std::optional<bool> saved_flag() const { return saved_flag_; }
    const PortWatch &watch() const { return watch_; }
    TrafficLog &traffic_log() { return traffic_; }

    // The operator's Open: name at baud_rate, then the unit asked for its
    // distance. A port that went away meanwhile ends in the wait.
    OpenResult open(const QString &name, int baud_rate);
    // The operator's Close; the library is given the name now in the box.
    void close(const QByteArray &name);
    // The operator chose another port, or pressed Open: no more waiting.
    void stop_waiting();

    // A trace line on standard output and in the traffic log.
    void trace(const QByteArray &line);

    // The lamp, the radar and the flash commands: the request written.
    CallVerdict light(bool on);
    CallVerdict radar(bool on);
    CallVerdict flash(bool on, int area, int group, int addr);
    // Save or clear, then the saved flag read back (neither is acknowledged).
    CallVerdict save_or_clear(bool save);
    ReadResult read(Setting setting);
    CallVerdict write(Setting setting, int value);
    // Every setting and the saved flag.
    SettingsResult read_all();
    // A settings file applied as tandorctl apply does it, or written as
    // tandorctl dump writes it.
    ApplyOutcome apply_file(const QString &path);
    SaveOutcome save_to_file(const QString &path);

signals:
    void state_changed(PortState state);
    // The saved flag was read, or became unknown.
    void saved_flag_changed();
    // The watch found the open port gone between calls: closed, waiting.
    void lost_unprompted(const QString &name);
    // The awaited port is open again under name, with what answers there.
    void reopened(const QString &name, const ReturnedUnit &unit);
    // A call that blocks is under way (true) or over (false).
    void busy(bool on);

private:
    // After a call: its exchange to the log, and a port that went away
    // closed and waited for; true when that happened.
    bool gone_after_call();
    bool device_lost();
    void drop(const QByteArray &name);
    void close_and_wait();
    void reopen(const QString &name);
    void set_saved_flag(std::optional<bool> flag);
    std::optional<tandorctl::UnitCalls> unit_calls();
    void take_settings(const tandorctl::Settings &settings);
    // Opens and asks for the distance; reopening: quietly, and a unit that
    // does not answer is closed again.
    OpenResult open_port(const QString &name, int baud_rate, bool reopening);

    TandorLibrary &library_;
    TrafficLog traffic_;
    PortWatch watch_;
    bool open_ = false;
    QString name_;
    int baud_rate_ = 0;
    QString identity_;
    std::optional<bool> saved_flag_;
    std::optional<long> distance_;  // as last read from or written to the unit
};
