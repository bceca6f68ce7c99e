#include "port_session.h"

#include "message_texts.h"
#include "output_file.h"
#include "port_identity.h"
#include "profile.h"
#include "tandor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

namespace {

// A name as the C runtime and the system's narrow calls take it.
std::string native_name(const QString &path) { return QFile::encodeName(QDir::toNativeSeparators(path)).toStdString(); }

// A settings file is a plain file: never a device, a FIFO, or a link left
// under the name to send the settings elsewhere.
QString refusal(const QString &path) {
    const QFileInfo info(path);
    if (info.isSymLink()) return QStringLiteral("it is a link; choose the file itself");
    if (info.exists() && !info.isFile()) return QLatin1String(tandor_tools::kNotPlainFile);
    return QString();
}

// A failed exchange as the window tells it; a mismatch or a refused write
// only comes from an apply, whose own lines tell it.
CallVerdict call_verdict(tandorctl::Verdict verdict) {
    switch (verdict) {
        case tandorctl::Verdict::ok: return CallVerdict::done;
        case tandorctl::Verdict::no_answer: return CallVerdict::no_answer;
        default: return CallVerdict::damaged;
    }
}

CallVerdict getter_verdict(int result) { return call_verdict(tandorctl::getter_verdict(result)); }

// Shows the busy state for as long as it lives.
class Busy {
public:
    explicit Busy(PortSession &session) : session_(session) { emit session_.busy(true); }
    ~Busy() { emit session_.busy(false); }
    Busy(const Busy &) = delete;
    Busy &operator=(const Busy &) = delete;

private:
    PortSession &session_;
};

}  // namespace

PortSession::PortSession(TandorLibrary &library, QObject *parent)
    : QObject(parent), library_(library), watch_([this] { return device_lost(); }) {
    traffic_.attach(library_);
    connect(&watch_, &PortWatch::lost, this, [this] {
        close_and_wait();
        emit lost_unprompted(name_);
    });
    connect(&watch_, &PortWatch::returned, this, &PortSession::reopen);
}

PortState PortSession::state() const {
    if (open_) return PortState::open;
    return watch_.waiting() ? PortState::waiting : PortState::closed;
}

OpenResult PortSession::open(const QString &name, int baud_rate) {
    stop_waiting();
    return open_port(name, baud_rate, false);
}

OpenResult PortSession::open_port(const QString &name, int baud_rate, bool reopening) {
    const QByteArray port = name.toUtf8();
    const auto uart_open = TANDOR_EXPORT(library_, td_uart_open);
    const auto uart_state = TANDOR_EXPORT(library_, td_uart_state);
    const auto dist_get = TANDOR_EXPORT(library_, rc_dist_get_ex);
    if (!uart_open || !uart_state || !dist_get) return {};
    OpenResult result;
    int opened = 0;
    {
        Busy busy(*this);
        opened = uart_open(port.constData(), baud_rate);
        if (opened < 0) uart_state(&result.error_code);
    }
    if (opened < 0) return result;
    result.opened = true;
    open_ = true;
    if (!reopening) distance_.reset();
    name_ = name;
    baud_rate_ = baud_rate;
    identity_ = port_identity(name);
    saved_flag_.reset();
    emit state_changed(state());
    emit saved_flag_changed();
    watch_.watch();
    int distance = 0;
    int got = TD_GET_OK;
    {
        Busy busy(*this);
        got = dist_get(&distance);
    }
    if (gone_after_call()) {
        result.distance = CallVerdict::port_gone;
        result.opened = !reopening;
        return result;
    }
    result.distance = getter_verdict(got);
    if (result.distance == CallVerdict::done) {
        result.distance_value = distance;
        distance_ = distance;
    } else if (reopening) {
        // Not the unit that went away, or not yet answering: closed again,
        // and the wait goes on.
        watch_.wait_for(name_, identity_);
        drop(port);
        result.opened = false;
    }
    return result;
}

void PortSession::close(const QByteArray &name) {
    watch_.stop();
    drop(name);
}

void PortSession::stop_waiting() {
    if (!watch_.waiting()) return;
    watch_.stop();
    emit state_changed(state());
}

void PortSession::drop(const QByteArray &name) {
    const auto uart_close = TANDOR_EXPORT(library_, td_uart_close);
    if (!uart_close) return;
    trace("Close uart");
    open_ = false;
    set_saved_flag(std::nullopt);
    emit state_changed(state());
    uart_close(name.constData());
}

void PortSession::close_and_wait() {
    const QString name = name_;
    watch_.stop();
    // Waited for before the window hears of the closed port, so it shows
    // the wait at once.
    watch_.wait_for(name, identity_);
    drop(name.toUtf8());
}

bool PortSession::device_lost() {
    const auto uart_state = TANDOR_EXPORT(library_, td_uart_state);
    return open_ && uart_state && uart_state(nullptr) == TD_PORT_LOST;
}

bool PortSession::gone_after_call() {
    traffic_.exchange_done();
    if (!device_lost()) return false;
    close_and_wait();
    return true;
}

void PortSession::reopen(const QString &name) {
    ReturnedUnit unit;
    const QString identity_before = identity_;
    unit.distance_before = distance_;
    trace("Reopen uart");
    if (!open_port(name, baud_rate_, true).opened) return;  // the watch tries again
    unit.other_adapter = identity_ != identity_before;
    unit.distance_now = distance_;
    emit reopened(name, unit);
}

// Flushed at once so the lines keep their order with the library's own
// output even where the two do not share one C runtime.
void PortSession::trace(const QByteArray &line) {
    std::printf("%s\n", line.constData());
    std::fflush(stdout);
    traffic_.add_trace(line);
}

void PortSession::set_saved_flag(std::optional<bool> flag) {
    saved_flag_ = flag;
    emit saved_flag_changed();
}

CallVerdict PortSession::light(bool on) {
    const auto call = on ? TANDOR_EXPORT(library_, rc_light_on) : TANDOR_EXPORT(library_, rc_light_off);
    if (!call) return CallVerdict::no_export;
    call();
    return gone_after_call() ? CallVerdict::port_gone : CallVerdict::done;
}

CallVerdict PortSession::radar(bool on) {
    const auto call = on ? TANDOR_EXPORT(library_, rc_radar_on) : TANDOR_EXPORT(library_, rc_radar_off);
    if (!call) return CallVerdict::no_export;
    call();
    return gone_after_call() ? CallVerdict::port_gone : CallVerdict::done;
}

CallVerdict PortSession::flash(bool on, int area, int group, int addr) {
    const auto call = on ? TANDOR_EXPORT(library_, td_flash_on) : TANDOR_EXPORT(library_, td_flash_off);
    if (!call) return CallVerdict::no_export;
    {
        Busy busy(*this);
        call(area, group, addr);
    }
    return gone_after_call() ? CallVerdict::port_gone : CallVerdict::done;
}

// The controller acknowledges neither: the flag as it reads now is what the
// title shows.
CallVerdict PortSession::save_or_clear(bool save) {
    const auto save_set = TANDOR_EXPORT(library_, rc_cfg_save_set);
    const auto save_get = TANDOR_EXPORT(library_, rc_cfg_save_get_ex);
    if (!save_set || !save_get) return CallVerdict::no_export;
    save_set(save ? 1 : 0);
    if (gone_after_call()) return CallVerdict::port_gone;
    int flag = 0;
    int got = TD_GET_OK;
    {
        Busy busy(*this);
        got = save_get(&flag);
    }
    if (gone_after_call()) return CallVerdict::port_gone;
    const CallVerdict verdict = getter_verdict(got);
    set_saved_flag(verdict == CallVerdict::done ? std::optional<bool>(flag == 1) : std::nullopt);
    return verdict;
}

// The _ex getters tell a value of 1 from no answer at all and from a
// damaged one.
ReadResult PortSession::read(Setting setting) {
    const auto calls = unit_calls();
    if (!calls) return {CallVerdict::no_export, 0};
    ReadResult result;
    int got = TD_GET_OK;
    {
        Busy busy(*this);
        got = calls->settings[setting].get(&result.value);
    }
    if (gone_after_call()) return {CallVerdict::port_gone, 0};
    result.verdict = getter_verdict(got);
    if (result.verdict == CallVerdict::done && setting == dist) distance_ = result.value;
    return result;
}

// The set counts four bytes as its acknowledgement; the verdict of the
// exchange tells a damaged or foreign one.
CallVerdict PortSession::write(Setting setting, int value) {
    const auto calls = unit_calls();
    if (!calls) return CallVerdict::no_export;
    int result = 0;
    {
        Busy busy(*this);
        result = calls->settings[setting].set(value);
    }
    if (gone_after_call()) return CallVerdict::port_gone;
    const auto last_exchange = TANDOR_EXPORT(library_, td_last_exchange);
    if (last_exchange && last_exchange() == TD_EXCHANGE_BAD_ANSWER) return CallVerdict::damaged;
    if (result == 1) return CallVerdict::no_answer;
    if (setting == dist) distance_ = value;
    return CallVerdict::done;
}

std::optional<tandorctl::UnitCalls> PortSession::unit_calls() {
    const tandorctl::UnitCalls calls{
        {{{TANDOR_EXPORT(library_, rc_dist_set), TANDOR_EXPORT(library_, rc_dist_get_ex)},
          {TANDOR_EXPORT(library_, rc_lot_set), TANDOR_EXPORT(library_, rc_lot_get_ex)},
          {TANDOR_EXPORT(library_, rc_lux_set), TANDOR_EXPORT(library_, rc_lux_get_ex)}}},
        TANDOR_EXPORT(library_, rc_cfg_save_set),
        TANDOR_EXPORT(library_, rc_cfg_save_get_ex),
        TANDOR_EXPORT(library_, td_port_error_words),
    };
    for (const auto &setting : calls.settings) {
        if (!setting.set || !setting.get) return std::nullopt;
    }
    if (!calls.save_set || !calls.save_get) return std::nullopt;
    return calls;
}

void PortSession::take_settings(const tandorctl::Settings &settings) {
    distance_ = settings.values[dist];
    set_saved_flag(settings.saved);
}

SettingsResult PortSession::read_all() {
    const auto calls = unit_calls();
    if (!open_ || !calls) return {CallVerdict::no_export, {}};
    trace("read all");
    SettingsResult result;
    {
        Busy busy(*this);
        result.settings = tandorctl::read_settings(*calls);
    }
    if (gone_after_call()) return {CallVerdict::port_gone, {}};
    result.verdict = call_verdict(result.settings.verdict);
    if (result.verdict != CallVerdict::done) return result;
    take_settings(result.settings);
    const tandorctl::Settings &read = result.settings;
    trace(QStringLiteral("read all: dist %1, lot %2, lux %3, saved %4")
              .arg(read.values[dist])
              .arg(read.values[lot])
              .arg(read.values[lux])
              .arg(read.saved ? QStringLiteral("yes") : QStringLiteral("no"))
              .toUtf8());
    return result;
}

// As tandorctl dump: the file is got ready first, so one that cannot be
// written costs nothing on the wire, and it is written whole or not at all.
SaveOutcome PortSession::save_to_file(const QString &path) {
    const auto calls = unit_calls();
    if (!open_ || !calls) return {CallVerdict::no_export, {}, false, {}};
    tandorctl::OutputFile file;
    SaveOutcome outcome;
    outcome.problem = refusal(path);
    if (outcome.problem.isEmpty()) outcome.problem = QString::fromStdString(file.open(native_name(path)));
    if (outcome.problem.isEmpty() && file.is_standard_output())
        outcome.problem = QLatin1String(tandor_tools::kNotPlainFile);
    if (!outcome.problem.isEmpty()) return outcome;
    trace("save settings to file");
    {
        Busy busy(*this);
        outcome.settings = tandorctl::read_settings(*calls);
    }
    if (gone_after_call()) return {CallVerdict::port_gone, {}, false, {}};
    if (outcome.settings.verdict != tandorctl::Verdict::ok) {
        outcome.problem = QString::fromStdString(outcome.settings.problem);
        return outcome;
    }
    outcome.read = true;
    take_settings(outcome.settings);
    const std::string written =
        file.write(tandorctl::format_profile(outcome.settings.values, outcome.settings.saved, name_.toStdString()));
    outcome.problem = QString::fromStdString(written);
    if (outcome.problem.isEmpty()) trace(QStringLiteral("saved to %1").arg(QDir::toNativeSeparators(path)).toUtf8());
    return outcome;
}

// As tandorctl apply: the whole file is read first, and nothing is sent for
// one that does not read (nor for what is not a plain file, which is never
// opened); then each setting is written and read back, and saved when the
// file says so, up to the first failure.
ApplyOutcome PortSession::apply_file(const QString &path) {
    const auto calls = unit_calls();
    if (!open_ || !calls) return {CallVerdict::no_export, {}, {}, {}};
    ApplyOutcome outcome;
    outcome.profile = tandorctl::read_profile_file(native_name(path), outcome.problem);
    if (!outcome.profile) return outcome;
    trace("apply settings file");
    {
        Busy busy(*this);
        outcome.result = tandorctl::apply_profile(*outcome.profile, *calls);
    }
    if (gone_after_call()) return {CallVerdict::port_gone, outcome.profile, {}, {}};
    // What was read back is what the unit holds now.
    for (const tandorctl::ApplyStep &step : outcome.result.steps) {
        if (!step.read) continue;
        using tandorctl::StepKind;
        if (step.kind == StepKind::check && step.setting == dist) distance_ = *step.read;
        if (step.kind == StepKind::check_saved || (step.kind == StepKind::saved_before && *step.read == 1))
            set_saved_flag(*step.read == 1);
    }
    return outcome;
}
