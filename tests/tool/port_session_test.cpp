// The port session without a window: each row a sequence of steps against
// the controller simulator, and what the session said on the way, its
// results and its signals, as one list of lines.
#include "install_paths.h"
#include "port_identity.h"
#include "port_session.h"
#include "simulator_process.h"
#include "stdout_capture.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using tandor::test::SimulatorProcess;

namespace {

// Names used in the logged lines; "?" covers a value outside the listed enumerators.
const char *verdict_name(CallVerdict verdict) {
    switch (verdict) {
        case CallVerdict::done: return "done";
        case CallVerdict::no_answer: return "no answer";
        case CallVerdict::damaged: return "damaged";
        case CallVerdict::port_gone: return "port gone";
        case CallVerdict::no_export: return "no export";
    }
    return "?";
}

const char *state_name(PortState state) {
    switch (state) {
        case PortState::closed: return "closed";
        case PortState::open: return "open";
        case PortState::waiting: return "waiting";
    }
    return "?";
}

// One session, its simulator behind a link in the test's folder (a stopped
// one's name is gone for good), and the lines of what happened.
struct Bench {
    // Members are built in declaration order, so options, dir and link are ready before start()
    // runs, and the session exists before its signals are connected. Each signal appends one line,
    // so the log keeps the order of state changes, flag changes and reopen reports among the
    // result lines of the steps.
    explicit Bench(const QStringList &sim_args) : options(sim_args) {
        start({});
        QObject::connect(&session, &PortSession::state_changed,
                         [this](PortState state) { log << QStringLiteral("state ") + state_name(state); });
        QObject::connect(&session, &PortSession::saved_flag_changed, [this] {
            const auto flag = session.saved_flag();
            // The saved flag has three states: unknown when it has no value, else yes or no.
            log << QStringLiteral("saved ") + (flag ? (*flag ? "yes" : "no") : "unknown");
        });
        QObject::connect(&session, &PortSession::lost_unprompted, [this](const QString &name) {
            // The link's path becomes LINK, so the expected lines do not depend on the temporary
            // folder.
            log << QStringLiteral("lost ") + (name == link ? "LINK" : name);
        });
        QObject::connect(&session, &PortSession::reopened, [this](const QString &, const ReturnedUnit &unit) {
            // -1 stands for a distance the unit did not report.
            log << (unit.same() ? QStringLiteral("reopened the same unit")
                                : QStringLiteral("reopened another unit: distance %1, was %2")
                                      .arg(unit.distance_now.value_or(-1))
                                      .arg(unit.distance_before.value_or(-1)));
        });
    }

    // Every start uses the same link path, so a restarted simulator comes back under the name the
    // session opened; options for that start go last.
    void start(const std::vector<std::string> &extra) {
        std::vector<std::string> args{"--link", link.toStdString()};
        for (const QString &option : options) args.push_back(option.toStdString());
        args.insert(args.end(), extra.begin(), extra.end());
        sim = std::make_unique<SimulatorProcess>(args);
    }

    // Runs one step; false when it could not be taken.
    bool step(const QString &text) {
        // Words are split at single spaces. value() gives an empty string past the end, and any
        // setting word other than dist or lot selects lux.
        const QStringList words = text.split(QLatin1Char(' '));
        const QString &verb = words[0];
        const auto setting = [&words] {
            return words.value(1) == QLatin1String("dist")  ? PortSession::dist
                   : words.value(1) == QLatin1String("lot") ? PortSession::lot
                                                            : PortSession::lux;
        };
        if (verb == QLatin1String("open")) {
            // "open missing" names a path in the test's folder that does not exist.
            const QString name = words.value(1) == QLatin1String("missing") ? dir.filePath("no-such-port") : link;
            const OpenResult result = session.open(name, 9600);
            log << (result.opened ? QStringLiteral("opened, distance %1 %2")
                                        .arg(verdict_name(result.distance))
                                        .arg(result.distance_value)
                                  : QStringLiteral("not opened, error %1").arg(result.error_code ? "given" : "none"));
        } else if (verb == QLatin1String("close")) {
            session.close(link.toUtf8());
        } else if (verb == QLatin1String("save") || verb == QLatin1String("clear")) {
            // save_or_clear(true) saves and false clears; either way the verdict is logged under
            // the verb.
            log << QStringLiteral("%1: %2").arg(verb, verdict_name(session.save_or_clear(verb == "save")));
        } else if (verb == QLatin1String("read")) {
            const ReadResult result = session.read(setting());
            log << QStringLiteral("read: %1 %2").arg(verdict_name(result.verdict)).arg(result.value);
        } else if (verb == QLatin1String("write")) {
            log << QStringLiteral("write: %1").arg(verdict_name(session.write(setting(), words.value(2).toInt())));
        } else if (verb == QLatin1String("unplug")) {
            // Stopping and dropping the simulator takes its link away, which the session sees as
            // the port going away.
            sim->stop();
            sim.reset();
        } else if (verb == QLatin1String("plug")) {
            // "plug other": a unit whose distance reads 3.
            std::vector<std::string> extra;
            if (words.value(1) == QLatin1String("other")) {
                // The state file gives the next simulator a distance of 3, so it reads as another
                // unit; failing to write the file makes the step fail.
                QFile state(dir.filePath(QStringLiteral("state")));
                if (!state.open(QIODevice::WriteOnly)) return false;
                state.write("distance=3 light_on_time=300 lux_threshold=3000\n");
                state.close();
                extra = {"--state", state.fileName().toStdString()};
            }
            start(extra);
        } else if (verb == QLatin1String("await")) {
            // Until the session reports words[1] ("lost", "reopened").
            const QString awaited = words.value(1);
            // qWaitFor keeps processing events while it waits up to 10 s, which lets the session's
            // watch emit its signals. The step fails if no line starts with the awaited word.
            return QTest::qWaitFor(
                [&] {
                    for (const QString &line : log)
                        if (line.startsWith(awaited)) return true;
                    return false;
                },
                10000);
        } else if (verb == QLatin1String("stop")) {
            session.stop_waiting();
        } else {
            return false;
        }
        return true;
    }

    QStringList options;
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("ttyLAMP"));
    std::unique_ptr<SimulatorProcess> sim;
    TandorLibrary library{installed_library_path()};
    PortSession session{library};
    QStringList log;
};

}  // namespace

class PortSessionTest : public QObject {
    Q_OBJECT

private slots:
    void states_data();
    void states();
    void same_adapter_data();
    void same_adapter();
};

void PortSessionTest::states_data() {
    QTest::addColumn<QStringList>("sim");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("said");
    QTest::addColumn<QString>("state");  // at the end
    const QStringList plain;
    // The lines every successful open gives in this order: state open, flag unknown, distance read
    // as 8.
    const QStringList opened{"state open", "saved unknown", "opened, distance done 8"};
    QTest::newRow("open, close") << plain << QStringList{"open", "close"}
                                 << opened + QStringList{"saved unknown", "state closed"} << "closed";
    QTest::newRow("no such port") << plain << QStringList{"open missing"} << QStringList{"not opened, error given"}
                                  << "closed";
    // The open still succeeds when the distance read gets no answer; the value then reads 0.
    QTest::newRow("silent unit") << QStringList{"--no-answer"} << QStringList{"open", "read lot"}
                                 << QStringList{"state open", "saved unknown", "opened, distance no answer 0",
                                                "read: no answer 0"}
                                 << "open";
    QTest::newRow("damaged answers") << QStringList{"--wrong-reply"} << QStringList{"open", "write lot 5"}
                                     << QStringList{"state open", "saved unknown", "opened, distance damaged 0",
                                                    "write: damaged"}
                                     << "open";
    // Neither save nor clear is acknowledged: the flag is read back.
    QTest::newRow("save, clear") << plain << QStringList{"open", "save", "clear"}
                                 << opened + QStringList{"saved yes", "save: done", "saved no", "clear: done"}
                                 << "open";
    QTest::newRow("write, read back") << plain << QStringList{"open", "write lot 600", "read lot"}
                                      << opened + QStringList{"write: done", "read: done 600"} << "open";
    // The distance read during open uses up the one answered request, so the next read finds the
    // port gone and the session moves to waiting.
    QTest::newRow("gone during a call") << QStringList{"--hangup-after", "1"} << QStringList{"open", "read lot"}
                                        << opened + QStringList{"saved unknown", "state waiting", "read: port gone 0"}
                                        << "waiting";
    QTest::newRow("lost, the same unit back")
        << plain << QStringList{"open", "unplug", "await lost", "plug", "await reopened"}
        << opened + QStringList{"saved unknown", "state waiting", "lost LINK",
                                "state open",    "saved unknown", "reopened the same unit"}
        << "open";
    QTest::newRow("lost, another unit back")
        << plain << QStringList{"open", "unplug", "await lost", "plug other", "await reopened"}
        << opened + QStringList{"saved unknown", "state waiting", "lost LINK",
                                "state open",    "saved unknown", "reopened another unit: distance 3, was 8"}
        << "open";
    // stop_waiting during the wait closes the session.
    QTest::newRow("lost, the wait ended")
        << plain << QStringList{"open", "unplug", "await lost", "stop"}
        << opened + QStringList{"saved unknown", "state waiting", "lost LINK", "state closed"} << "closed";
}

void PortSessionTest::states() {
    QFETCH(QStringList, sim);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, said);
    QFETCH(QString, state);
    Bench bench(sim);
    QString reached;
    {
        // The library's own lines are not the session's words.
        tandor::test::StdoutCapture quiet;
        for (const QString &step : steps) QVERIFY2(bench.step(step), qPrintable(step + ": " + bench.log.join(" | ")));
        // The state is recorded before the test closes the session itself.
        reached = QLatin1String(state_name(bench.session.state()));
        // Closed by the test, not the row: those lines are not compared.
        if (bench.session.state() == PortState::open)
            bench.session.close(bench.link.toUtf8());
        else
            bench.session.stop_waiting();
    }
    // Only the first said.size() lines are compared, so the lines from the test's own closing are
    // ignored.
    QVERIFY2(bench.log.mid(0, said.size()) == said, qPrintable(bench.log.join(" | ")));
    QCOMPARE(reached, state);
}

void PortSessionTest::same_adapter_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("reopened");
    // Whether the other simulator's wire log shows the distance request.
    QTest::addColumn<bool>("tried");  // the terminal under the name was asked for its distance
    QTest::newRow("the name taken by another terminal") << "taken" << false << false;
    QTest::newRow("the name gone and back") << "back" << true << true;
    QTest::newRow("gone and back, nothing answers") << "back silent" << false << true;
    QTest::newRow("an identity, not back") << "identity away" << false << false;
    QTest::newRow("an identity, back") << "identity back" << true << true;
}

// The wait reopens only the adapter that went away: by its identity link
// where it has one (here a folder of the test's own), else once the name
// has gone and come back; a try that finds no answer closes the port again.
void PortSessionTest::same_adapter() {
    QFETCH(QString, how);
    QFETCH(bool, reopened);
    QFETCH(bool, tried);
    tandor::test::StdoutCapture quiet;
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("ttyLAMP"));
    const QString by_id = dir.filePath(QStringLiteral("by-id"));
    QVERIFY(QDir().mkpath(by_id));
    const QString identity = by_id + QStringLiteral("/usb-Veltora_Lamp_A1B2-if00-port0");
    const bool with_identity = how.startsWith(QLatin1String("identity"));
    // Points the identity lookup at a folder of the test's own; Unset restores /dev/serial/by-id
    // on every way out, including an early return from a failed QVERIFY.
    set_port_identity_folder(by_id);
    struct Unset {
        ~Unset() { set_port_identity_folder(QStringLiteral("/dev/serial/by-id")); }
    } unset;
    // Held by pointer so that it can be destroyed midway, which unplugs it.
    auto first = std::make_unique<SimulatorProcess>();
    // The terminal that takes the name.
    SimulatorProcess other(how.endsWith(QLatin1String("silent")) ? std::vector<std::string>{"--no-answer"}
                                                                 : std::vector<std::string>{});
    const QString first_port = QString::fromStdString(first->port_path());
    const QString other_port = QString::fromStdString(other.port_path());
    QVERIFY(QFile::link(first_port, link));
    if (with_identity) QVERIFY(QFile::link(first_port, identity));
    TandorLibrary library{installed_library_path()};
    PortSession session{library};
    QString reopened_as;
    QObject::connect(&session, &PortSession::reopened,
                     [&reopened_as](const QString &name, const ReturnedUnit &) { reopened_as = name; });
    // With an identity, the session opens the port path itself, and the identity link names that
    // port.
    QVERIFY(session.open(with_identity ? first_port : link, 9600).opened);
    if (how == QLatin1String("taken")) {
        // The name passes to the other terminal before the port is missed.
        QVERIFY(QFile::remove(link));
        QVERIFY(QFile::link(other_port, link));
    }
    // The identity link goes first, then the simulator, as when an adapter is unplugged.
    if (with_identity) QVERIFY(QFile::remove(identity));  // the adapter unplugged
    first.reset();
    QVERIFY(QTest::qWaitFor([&] { return session.state() == PortState::waiting; }, 3000));
    if (how.startsWith(QLatin1String("back"))) {
        QVERIFY(QFile::remove(link));
        // Two watch intervals with the name absent, so the watch sees it gone before it comes back
        // pointing at the other terminal. In the "taken" row the name never goes away, and no
        // reopen may follow.
        QTest::qWait(2 * PortWatch::kIntervalMs);  // seen gone
        QVERIFY(QFile::link(other_port, link));
    }
    if (how == QLatin1String("identity back")) {
        // Plugged in again, under the other terminal's name.
        QVERIFY(QFile::link(other_port, identity));
    }
    const bool asked = QTest::qWaitFor([&] { return other.wire_log().find("RX 55 5A 02 03 B4") != std::string::npos; },
                                       tried ? 5000 : 4 * PortWatch::kIntervalMs);
    QCOMPARE(asked, tried);
    const PortState expected = reopened ? PortState::open : PortState::waiting;
    QVERIFY(QTest::qWaitFor([&] { return session.state() == expected; }, 10000));
    QCOMPARE(!reopened_as.isEmpty(), reopened);
    if (reopened && with_identity) QCOMPARE(reopened_as, other_port);
    // A session left waiting still has something awaited by its watch.
    if (!reopened) QVERIFY(!session.watch().awaited().isEmpty());
    if (session.state() == PortState::open)
        session.close(session.port_name().toUtf8());
    else
        session.stop_waiting();
}

int main(int argc, char *argv[]) {
    // The offscreen platform lets QApplication run without a display, and XDG_RUNTIME_DIR points
    // at a temporary folder that exists for the run.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    QApplication app(argc, argv);
    PortSessionTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "port_session_test.moc"
