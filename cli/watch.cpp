#include "watch.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <list>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "console.h"
#include "escape.h"
#include "output_file.h"
#include "port_list.h"
#include "profile.h"
#include "report.h"
#include "unit_port.h"

namespace tandorctl {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Often enough that a plugged-in unit starts at once, rarely enough to cost nothing.
constexpr auto kScanInterval = std::chrono::milliseconds(200);
constexpr int kSpinnerStepMs = 100;
constexpr char kSpinner[] = "|/-\\";

using PortMap = std::map<std::string, std::string>;  // port -> USB serial number

// The ports present now. In a port directory each entry (a device or a
// symlink to one, such as /dev/serial/by-id/...) is a port; one whose target
// is gone is not. The serial number comes from the system's list.
PortMap scan(const std::string &port_dir, std::string &problem) {
    PortMap ports;
    const std::vector<SerialPortInfo> system = list_serial_ports();
    if (port_dir.empty()) {
        for (const SerialPortInfo &info : system) ports[info.path] = info.serial;
        return ports;
    }
    std::error_code error;
    for (fs::directory_iterator it(port_dir, error), end; !error && it != end; it.increment(error)) {
        const fs::path path = it->path();
        std::error_code gone;
        if (path.filename().string().rfind('.', 0) == 0 || !fs::exists(path, gone)) continue;
        std::string serial;
        const fs::path device = fs::canonical(path, gone);
        for (const SerialPortInfo &info : system) {
            if (!gone && device == info.path) serial = info.serial;
        }
        ports[path.string()] = serial;
    }
    if (error) problem = "cannot read port directory " + shown_name(port_dir) + ": " + error.message();
    return ports;
}

std::string csv_field(const std::string &text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (const char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// Whether the log's last byte, before end, closes its row. One that cannot
// be read back (a log the user may only write) is taken as closed. Leaves
// the file at its end.
bool last_row_closed(std::FILE *log, long end) {
    const int last = std::fseek(log, end - 1, SEEK_SET) == 0 ? std::fgetc(log) : EOF;
    std::fseek(log, 0, SEEK_END);
    return last == '\n' || last == EOF;
}

std::string utc_timestamp() {
    const std::time_t now = std::time(nullptr);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&now));
    return text;
}

// A unit under way on a thread of its own, until its result is reported.
struct Unit {
    std::string port;
    std::string serial;
    Clock::time_point start;
    std::thread worker;
    bool done = false;  // under Watcher::lock_; code and detail are set then
    ExitCode code = ExitCode::ok;
    std::string detail;
};

class Watcher {
public:
    Watcher(const WatchSettings &settings, std::FILE *out) : settings_(settings), out_(out) {}

    ExitCode run();

private:
    void start(const std::string &port, const std::string &serial);
    void run_unit(Unit &unit, const Profile &profile);
    void wait_for_unit(int timeout_ms);
    void report_finished();
    void report(const Unit &unit);
    bool append_log(const Unit &unit, bool ok, const std::string &detail, double seconds);
    void show_progress();
    void clear_progress();
    int running() const;

    const WatchSettings &settings_;
    std::FILE *out_;
    std::list<Unit> units_;  // a unit's thread writes to it where it stands
    mutable std::mutex lock_;
    std::condition_variable unit_done_;
    int done_ = 0;
    int failed_ = 0;
    ExitCode worst_ = ExitCode::ok;
    bool spinner_ = false;
    int spinner_step_ = 0;
    bool progress_shown_ = false;
    bool log_failed_ = false;  // a row was lost: watch takes no new unit
};

int Watcher::running() const {
    const std::lock_guard<std::mutex> hold(lock_);
    return int(std::count_if(units_.begin(), units_.end(), [](const Unit &unit) { return !unit.done; }));
}

void Watcher::start(const std::string &port, const std::string &serial) {
    Unit &unit = units_.emplace_back();
    unit.port = port;
    unit.serial = serial;
    unit.start = Clock::now();
    // Each unit reads the profile again, so an edit counts from the next unit
    // on; one that no longer reads fails the unit here, with its reason.
    std::string problem;
    std::optional<Profile> profile = read_profile_file(settings_.profile_file, problem);
    if (!profile) {
        unit.done = true;
        unit.code = ExitCode::usage;
        unit.detail = problem + "; nothing was sent";
        return;
    }
    try {
        unit.worker = std::thread([this, &unit, profile = std::move(*profile)] { run_unit(unit, profile); });
    } catch (const std::system_error &error) {
        unit.done = true;
        unit.code = ExitCode::port_failed;
        unit.detail = std::string("no thread for the unit: ") + error.what() + "; nothing was sent";
    }
}

// On the unit's own thread.
void Watcher::run_unit(Unit &unit, const Profile &profile) {
    leave_interrupts_to_other_threads();
    const UnitApplied applied = apply_to_unit(unit.port, settings_.baud, settings_.verbose, profile);
    const bool ok = applied.code == ExitCode::ok;
    // -v shows everything on stderr, a unit's failure as well.
    if (!ok && settings_.verbose) {
        std::fprintf(stderr, "tandorctl: %s: %s\n", shown_name(unit.port).c_str(), applied.result.problem.c_str());
    }
    const std::lock_guard<std::mutex> hold(lock_);
    unit.code = applied.code;
    unit.detail = ok ? applied.result.done : applied.result.problem;
    unit.done = true;
    unit_done_.notify_one();
}

// Until a unit is done, or timeout_ms pass.
void Watcher::wait_for_unit(int timeout_ms) {
    std::unique_lock<std::mutex> hold(lock_);
    unit_done_.wait_for(hold, std::chrono::milliseconds(timeout_ms), [this] {
        return std::any_of(units_.begin(), units_.end(), [](const Unit &unit) { return unit.done; });
    });
}

void Watcher::report_finished() {
    std::list<Unit> finished;
    {
        const std::lock_guard<std::mutex> hold(lock_);
        for (auto it = units_.begin(); it != units_.end();) {
            const auto next = std::next(it);
            if (it->done) finished.splice(finished.end(), units_, it);
            it = next;
        }
    }
    // Units reported are history; the list stays short over a long shift.
    for (Unit &unit : finished) {
        if (unit.worker.joinable()) unit.worker.join();
        report(unit);
    }
}

void Watcher::report(const Unit &unit) {
    const double seconds = std::chrono::duration<double>(Clock::now() - unit.start).count();
    const bool ok = unit.code == ExitCode::ok;
    const std::string detail = unit.detail.empty() ? "no result" : unit.detail;
    ++(ok ? done_ : failed_);
    worst_ = worse(worst_, unit.code);
    std::string line = unit_result_line(unit.port, ok, detail, seconds);
    if (!unit.serial.empty()) {
        line.insert(shown_name(unit.port).size(), " [serial " + terminal_text(unit.serial) + "]");
    }
    clear_progress();
    std::fprintf(out_, "%s\n", line.c_str());
    std::fflush(out_);
    if (!append_log(unit, ok, detail, seconds)) {
        // A record the operator counts on is gone: say so now, and take no
        // more units whose rows could go the same way.
        log_failed_ = true;
        worst_ = worse(worst_, ExitCode::file_failed);
    }
}

bool Watcher::append_log(const Unit &unit, bool ok, const std::string &detail, double seconds) {
    if (settings_.log_file.empty()) return true;
    char time[32];
    std::snprintf(time, sizeof time, "%.3f", seconds);
    const std::string row = utc_timestamp() + "," + csv_field(unit.port) + "," + csv_field(unit.serial) + "," +
                            (ok ? "OK" : "FAILED") + "," + csv_field(detail) + "," + time + "\n";
    std::string problem;
    std::FILE *log = open_for_append(settings_.log_file, problem);
    bool written = log != nullptr;
    bool whole_rows = true;
    if (log) {
        // Unbuffered, so that what reached the file is known: a row cut short
        // (a full disk) is cut off again, and the file stays whole rows.
        std::setvbuf(log, nullptr, _IONBF, 0);
        errno = 0;
        std::fseek(log, 0, SEEK_END);
        const long end = std::ftell(log);
        std::string rows = row;
        if (end == 0) rows = "timestamp,port,serial,result,detail,seconds\n" + row;
        // A last row left without its line end (an editor, a cut copy) keeps
        // its own line.
        if (end > 0 && !last_row_closed(log, end)) rows = "\n" + row;
        written = end >= 0 && std::fwrite(rows.data(), 1, rows.size(), log) == rows.size();
        int error = errno;
        struct stat file {};
        if (!written && end >= 0 && fstat(fileno(log), &file) == 0 && S_ISREG(file.st_mode)) {
            whole_rows = ftruncate(fileno(log), end) == 0;
        }
        if (std::fclose(log) != 0 && written) {
            written = false;
            error = errno;
        }
        if (!written) problem = error ? std::strerror(error) : "the write failed";
    }
    if (written) return true;
    clear_progress();
    std::fprintf(stderr, "tandorctl: cannot write log %s: %s; the row for %s is lost%s, watch ends\n",
                 shown_name(settings_.log_file).c_str(), problem.c_str(), shown_name(unit.port).c_str(),
                 whole_rows ? "" : " (a part of it stays in the log)");
    return false;
}

void Watcher::show_progress() {
    const int count = spinner_ ? running() : 0;
    if (count == 0) return;
    std::fprintf(stderr, "\r%c applying to %d unit%s ", kSpinner[spinner_step_++ % 4], count, count == 1 ? "" : "s");
    std::fflush(stderr);
    progress_shown_ = true;
}

void Watcher::clear_progress() {
    if (!progress_shown_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    progress_shown_ = false;
}

ExitCode Watcher::run() {
    spinner_ = stderr_is_terminal();
    catch_interrupts();
    // A log that cannot be written is found out before the first unit, not after it.
    std::string problem;
    if (!settings_.log_file.empty()) {
        std::FILE *log = open_for_append(settings_.log_file, problem);
        if (!log) {
            std::fprintf(stderr, "tandorctl: cannot write log %s: %s\n", shown_name(settings_.log_file).c_str(),
                         problem.c_str());
            return ExitCode::usage;
        }
        std::fclose(log);
    }
    PortMap present = scan(settings_.port_dir, problem);
    if (!problem.empty()) {
        std::fprintf(stderr, "tandorctl: %s\n", problem.c_str());
        return ExitCode::usage;
    }
    std::fprintf(stderr, "tandorctl: watching %s for new ports (%zu present, left alone); Ctrl-C ends\n",
                 settings_.port_dir.empty() ? "the serial ports" : shown_name(settings_.port_dir).c_str(),
                 present.size());
    const std::vector<SerialPortInfo> system = list_serial_ports();
    for (const std::string &port : settings_.named_ports) {
        // -p ttyUSB0 or -p COM3 names the device that the system's list calls
        // /dev/ttyUSB0 or \\.\COM3.
        auto found = present.find(port);
        for (const SerialPortInfo &info : system) {
            if (found == present.end() && info.name == port) found = present.find(info.path);
        }
        if (found == present.end() && port.find('/') == std::string::npos) found = present.find("/dev/" + port);
        // One not there yet is done as any other when it appears.
        if (found != present.end()) start(port, found->second);
    }
    PortMap settling;  // new on the last scan
    auto next_scan = Clock::now() + kScanInterval;
    while (!interrupted() && !log_failed_) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next_scan - Clock::now());
        const int wait_ms = int(std::max<long long>(0, left.count()));
        wait_for_unit(running() > 0 ? std::min(wait_ms, kSpinnerStepMs) : wait_ms);
        report_finished();
        show_progress();
        if (Clock::now() < next_scan || interrupted() || log_failed_) continue;
        PortMap now_present = scan(settings_.port_dir, problem);
        // A new port is taken on the scan after the one that found it: the
        // system sets up a fresh device node (its group and mode) just after
        // it appears, and an open in between would fail on a good unit.
        for (const auto &[port, serial] : settling) {
            if (now_present.count(port) != 0) start(port, serial);
        }
        settling.clear();
        for (const auto &[port, serial] : now_present) {
            if (present.count(port) == 0) settling.emplace(port, serial);
        }
        for (const auto &[port, serial] : present) {
            if (now_present.count(port) != 0) continue;
            clear_progress();
            std::fprintf(stderr, "tandorctl: %s was removed\n", shown_name(port).c_str());
        }
        present = std::move(now_present);
        next_scan = Clock::now() + kScanInterval;
    }
    clear_progress();
    if (running() > 0) std::fputs("tandorctl: finishing the units under way\n", stderr);
    while (!units_.empty()) {
        wait_for_unit(kSpinnerStepMs);
        report_finished();
    }
    std::fprintf(out_, "watch ended: %d unit%s, %d OK, %d failed\n", done_ + failed_, done_ + failed_ == 1 ? "" : "s",
                 done_, failed_);
    std::fflush(out_);
    return worst_;
}

}  // namespace

ExitCode run_watch(const WatchSettings &settings, std::FILE *out) { return Watcher(settings, out).run(); }

}  // namespace tandorctl
