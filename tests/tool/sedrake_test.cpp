// The tool in process, against the real library and the controller simulator
// on a pseudo-terminal; the port name is always typed into cb_com.
#include "form_aids.h"
#include "install_paths.h"
#include "port_identity.h"
#include "profile.h"
#include "sedrake.h"
#include "window_places.h"
#include "stdout_capture.h"
#include "system_ports.h"
#include "simulator_process.h"
#include "tandor.h"
#if !defined(_WIN32)
#include "ser2net_process.h"
#endif
#include "traffic_window.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QFontInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QImage>
#include <QPlainTextEdit>
#include <QPointer>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QContextMenuEvent>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <stdexcept>
#include <fcntl.h>
#include <unistd.h>
#if !defined(_WIN32)
#include <sys/file.h>
#include <sys/stat.h>
#endif

using tandor::test::SimulatorProcess;

namespace {

// The distance request in the form the simulator logs after "RX "; Rig::open waits for it in the
// wire log, and the rows that open or read the distance expect it among the frames received after
// a mark.
const char kDistQuery[] = "55 5A 02 03 B4";
// Answered by the controller, never sent by the tool: marks the end of what
// an action put on the wire.
const char kSentinel[] = "55 5A 02 09 BA";

// The folder of the running test program; the screenshot helper, the drive program and the
// window's own program are started from it, so they must be built into the same folder.
QString program_dir() { return QCoreApplication::applicationDirPath(); }

// The library prints with printf, so the descriptor itself is redirected.
QByteArray stdout_of(const std::function<void()> &action) {
    // The capture redirects the process's standard output while it lives; take() hands back what
    // was written meanwhile.
    tandor::test::StdoutCapture capture;
    // Everything the action prints, the tool's traces and the library's lines alike, lands in the
    // capture instead of the test log.
    action();
    // The collected text becomes a QByteArray, so rows can compare it with their expected bytes.
    return QByteArray::fromStdString(capture.take());
}

// What one user action left behind: the printed output and, for each modal box, its title and
// text, informative text and icon, the three lists filled in step by act().
struct Outcome {
    QByteArray out;
    QStringList boxes;    // "title: text" of each modal box, accepted at once
    QStringList details;  // the informative text below each box's text
    // One icon per box, in the order the boxes appeared, so index i matches boxes[i] and
    // details[i].
    QList<QMessageBox::Icon> icons;
};

// Runs an action the way an operator would meet it: any modal message box it opens is recorded and
// accepted, so the action returns instead of waiting for a click.
Outcome act(const std::function<void()> &action) {
    Outcome outcome;
    // Lives for this call only; its timeouts also run inside the nested event loop that a modal
    // box starts with exec().
    QTimer dismiss;
    QObject::connect(&dismiss, &QTimer::timeout, [&outcome] {
        // Only a message box is dismissed; another kind of modal widget is left alone and would
        // keep the action waiting.
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            outcome.boxes << box->windowTitle() + QStringLiteral(": ") + box->text();
            outcome.details << box->informativeText();
            outcome.icons << box->icon();
            // Accepting ends the box's own event loop, so the handler that opened it goes on and
            // the action can finish.
            box->accept();
        }
    });
    // An interval of 0 fires on every pass of the event loop, so a box is noted and closed as soon
    // as it is the active modal widget.
    dismiss.start(0);
    // QTest logs Qt's warnings to stdout (the offscreen platform warns about
    // every message box); Qt's default handler writes them to stderr.
    const QtMessageHandler test_logger = qInstallMessageHandler(nullptr);
    // Installing a null handler puts Qt's default one in place, which writes to stderr; with
    // QTest's handler the warnings would land in the captured stdout and spoil the compared bytes.
    outcome.out = stdout_of(action);
    // The handler returned above, QTest's own, is put back so later output is logged as before.
    qInstallMessageHandler(test_logger);
    return outcome;
}

// The byte columns of the log's RX lines, one entry per frame or text line.
QStringList received(const std::string &log) {
    // One string per RX line, in log order; Rig::mark() counts them and frames_since() slices
    // them, so their positions matter.
    QStringList frames;
    for (const QString &line : QString::fromStdString(log).split(QLatin1Char('\n'))) {
        const int rx = line.indexOf(QStringLiteral(" RX "));
        // Lines without " RX ", such as what the simulator sent, are not counted.
        if (rx < 0) continue;
        // Four characters skip " RX " itself, leaving the byte columns and whatever follows them.
        QString bytes = line.mid(rx + 4);
        const int quote = bytes.indexOf(QLatin1Char('"'));
        // A quoted part after the bytes is cut off and blanks trimmed: a line ending in ' RX 55 5A
        // 02 03 B4 "..."' yields "55 5A 02 03 B4", the form the expected frames use.
        frames << (quote < 0 ? bytes : bytes.left(quote)).trimmed();
    }
    return frames;
}

// Spaced upper-case hex of the text's bytes, the form of the logged frames: "AT" becomes "41 54".
// Used for the AT text rows of connection_data.
QString hex(const QByteArray &text) { return QString::fromLatin1(text.toHex(' ').toUpper()); }

// A window with the simulator's pty typed in as its port.
struct Rig {
    // Members are built in declaration order, so the simulator exists before the window and its
    // pty path can be typed into cb_com here; the port is not opened yet.
    explicit Rig(std::vector<std::string> sim_args = {}) : sim(std::move(sim_args)) {
        window.form().cb_com->setCurrentText(port());
    }
    // Opens the port as the operator does; true once the controller has
    // been asked for its distance. Boxes (a silent controller) are accepted.
    bool open() {
        // The outcome is kept so rows can check which boxes the opening showed, such as a silent
        // or damaged controller's warning.
        opening = act([this] { window.form().bt_com_open->click(); });
        // The button reads "Close" only once the tool took the port as open; the wire log check
        // adds that the distance query reached the simulator, waiting up to 5000 ms.
        return window.form().bt_com_open->text() == QLatin1String("Close") &&
               sim.wait_for_log(std::string("RX ") + kDistQuery, 5000);
    }
    // Runs before the members are destroyed, so the simulator still serves the pty while an open
    // port is closed; the close's traces are captured and dropped. A row that closed the port
    // itself leaves nothing to do.
    ~Rig() {
        if (window.form().bt_com_open->text() == QLatin1String("Close"))
            stdout_of([this] { window.form().bt_com_open->click(); });
    }

    // The simulator's pty path as a QString: the name typed into cb_com and expected in the
    // traces.
    QString port() const { return QString::fromStdString(sim.port_path()); }

    // Frames received since `mark`, once a query has passed behind them.
    QStringList frames_since(int mark) {
        // The value read is not compared; what counts is the query's frame following the action's
        // frames.
        int saved = 0;
        // This query's request is the kSentinel frame (the save and clear rows of connection_data
        // expect it too), so finding it last in the log shows the frames before it are logged as
        // well.
        stdout_of([this, &saved] { TANDOR_EXPORT(library, rc_cfg_save_get_ex)(&saved); });
        // Frames before the mark belong to earlier actions, such as the open's distance query, and
        // are cut off.
        QStringList frames = received(sim.wire_log()).mid(mark);
        // value() at index -1 of an empty list gives an empty string instead of failing, so an
        // empty slice takes the else branch and gets "(no sentinel)", which makes any comparison
        // fail with the list shown.
        if (frames.value(frames.size() - 1) == QLatin1String(kSentinel))
            frames.removeLast();
        else
            frames << QStringLiteral("(no sentinel)");
        // Only the sentinel of this call is removed; a saved-flag read made by the action itself
        // stays in the list, as the save and clear rows expect.
        return frames;
    }
    // The number of RX frames logged so far; taken just before an action, frames_since() then
    // returns only what that action sent.
    int mark() { return received(sim.wire_log()).size(); }

    // Declared first so it is built first and destroyed last: the window and the library talk to
    // its pty.
    SimulatorProcess sim;
    // The window under test, the simulator's port typed in but not opened.
    Sedrake window;
    // A handle of its own on the installed library, for direct calls such as reading values back
    // or asking the port state.
    TandorLibrary library{installed_library_path()};
    // Filled by open(); empty until then.
    Outcome opening;
};

// The three group boxes that hold the unit's controls; the tests expect all three disabled while
// the port is closed and enabled while it is open.
QList<QWidget *> controls_of(const Sedrake &window) {
    return {window.form().gb_light_ctrl, window.form().gb_rad_setting, window.form().gb_setting_option};
}

#if !defined(_WIN32)
// For the rows on a port that goes away, which need a simulator they stop.
const char kTitle[] = "Veltora Radar Setting Tool_V1.2";

// A controller whose port is a link in the test's own folder, gone with the
// stopped simulator for good: a freed pty number is taken at once by the
// next pty made on the machine (another test's simulator, say), and the
// watch would rightly take that name's return for the port coming back.
struct LinkedRig {
    // Rig's constructor typed the pty path; the link's name replaces it, so opening and the port
    // watch use a path that goes away with the simulator.
    LinkedRig() { rig.window.form().cb_com->setCurrentText(link); }
    // Declared before link and rig, which both use it: members are built in this order.
    QTemporaryDir dir;
    // The link's path inside the temporary folder, given to the simulator with --link and typed
    // into cb_com.
    const QString link = dir.filePath(QStringLiteral("ttyLAMP"));
    // The link option makes the simulator create the link when it starts.
    Rig rig{{"--link", link.toStdString()}};
};

// The box that the port watch shows by itself, while it is up.
QMessageBox *notice_of(const Sedrake &window) {
    // Looked up by the object name the watch's own box carries; a hidden one counts as none.
    auto *notice = window.findChild<QMessageBox *>(QStringLiteral("gone_notice"));
    // nullptr both when no such box exists and when one exists but is not shown.
    return notice && notice->isVisible() ? notice : nullptr;
}

// Runs the event loop until done() holds or timeout_ms pass; the library's
// lines meanwhile are dropped.
bool quiet_wait(const std::function<bool()> &done, int timeout_ms) {
    // Stays false when the time runs out; qWaitFor keeps processing events and checking done()
    // until it holds.
    bool held = false;
    // The window's timers, the port watch among them, run during the wait and the library prints
    // while closing or reopening; that output is captured and thrown away.
    stdout_of([&] { held = QTest::qWaitFor(done, timeout_ms); });
    return held;
}
#endif

// The traffic log's lines without their time column.
QStringList untimed(const QStringList &lines) {
    // The time column is taken as 12 characters wide: each line keeps its text from the 13th
    // character on, such as "TX      55 5A 02 03 B4  |UZ...|".
    QStringList rest;
    for (const QString &line : lines) rest << line.mid(12);
    return rest;
}

// True only when the library has all three exports the traffic log depends on; traffic_lines
// checks it before looking for the TX line.
bool traffic_hooks_in(TandorLibrary &library) {
    return library.get_optional<decltype(&::td_set_byte_monitor)>("td_set_byte_monitor") &&
           library.get_optional<decltype(&::td_set_trace_sink)>("td_set_trace_sink") &&
           library.get_optional<decltype(&::td_last_exchange)>("td_last_exchange");
}

}  // namespace

// Qt Test runs each private slot as a test function in declaration order; a slot named X_data
// gives the rows for X, read with QFETCH.
class SedrakeTest : public QObject {
    Q_OBJECT

private slots:
    // initTestCase runs once before all functions, init before each function and each of its rows,
    // cleanupTestCase once after all.
    void initTestCase();
    void init();
    void cleanupTestCase();
    void form_data();
    void form();
    void creation_order();
    void window();
    void images_data();
    void images();
    void open_and_close();
    void typed_com_names_data();
    void typed_com_names();
    void connection_data();
    void connection();
    void setting_text_data();
    void setting_text();
    void not_a_number_data();
    void not_a_number();
    void no_answer_data();
    void no_answer();
    void failed_open();
    void network_port();
    void failed_open_reason_data();
    void failed_open_reason();
    void open_without_answer_data();
    void open_without_answer();
    void out_of_range_data();
    void out_of_range();
    void typed_is_sent_data();
    void typed_is_sent();
    void damaged_answer();
    void every_acknowledgement_form_data();
    void every_acknowledgement_form();
    void port_gone();
    void port_list_read_again();
    void unplug_noticed();
    void reopen_when_back();
    void wait_ends_data();
    void wait_ends();
    void traffic_lines_data();
    void traffic_lines();
    void traffic_window_toggle();
    void traffic_save_copy_clear();
    void traffic_bounded();
    void tab_order_data();
    void tab_order();
    void tooltips_data();
    void tooltips();
    void high_dpi();
    void library_missing_export();
    void library_not_found();
    void program_without_library();
    void command_line_data();
    void command_line();
    void long_port_name();
    void settings_actions();
    void read_all();
    void save_settings();
    void apply_settings_data();
    void apply_settings();
    void settings_file_refused_data();
    void settings_file_refused();
    void port_present_data();
    void port_present();
    void place_beside_data();
    void place_beside();
    void places_kept();
    void traffic_fixed_pitch();
    void drive();
    void title_follows_save_and_clear();
    void enter_keeps_the_list();
    void port_name_refused_data();
    void port_name_refused();
    void context_menu_from_keys_data();
    void context_menu_from_keys();
    void different_unit_back();

private:
    // One window shared by the functions that only look at it or its traffic window; it is never
    // opened, so it needs no simulator.
    std::unique_ptr<Sedrake> window_;
    std::unique_ptr<Rig> silent_;   // one mute controller for all no-answer rows
    std::unique_ptr<Rig> tabbing_;  // one open window for all Tab order rows
};

// Built once before any function runs, on the offscreen platform set in main().
void SedrakeTest::initTestCase() { window_ = std::make_unique<Sedrake>(); }

// The library has one port for the process: a window kept open across rows
// goes with its test function, before another window's port can go away
// under it (its watch would take the port back).
void SedrakeTest::init() {
    // The name of the function about to run, compared as bytes.
    const QByteArray function = QTest::currentTestFunction();
    // Kept while no_answer's rows run, so the second row reuses the mute controller and its open
    // port; any other function frees it first.
    if (function != "no_answer") silent_.reset();
    // Likewise the open window of tab_order lives only between that function's rows.
    if (function != "tab_order") tabbing_.reset();
}

void SedrakeTest::cleanupTestCase() {
    // The kept rigs go before the shared window, each closing its port in Rig's destructor.
    silent_.reset();
    tabbing_.reset();
    window_.reset();
}

// The form's widgets as the form lays them out, one row per widget, tagged with its object name;
// form() finds each widget by the row's tag.
void SedrakeTest::form_data() {
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<int>("points");
    QTest::addColumn<bool>("enabled");  // by its own flag
    QTest::addColumn<bool>("checkable");
    QTest::addColumn<QString>("text");  // title, text or current text
    QTest::addColumn<QStringList>("items");

    const QStringList none;
    // Builds one row; none stands for a widget without items.
    const auto row = [](const char *name, const char *parent, const char *kind, QRect geometry, int points,
                        bool enabled, bool checkable, const char *text, const QStringList &items) {
        QTest::newRow(name) << parent << kind << geometry << points << enabled << checkable << text << items;
    };
    // The group boxes are disabled by their own flag at start while buttons in them such as
    // bt_light_on are enabled by theirs; the groups' flag is what open and close switch.
    row("gb_light_ctrl", "MainWnd", "QGroupBox", {460, 170, 331, 331}, 11, false, false, "Function Setting", none);
    // The flash and "ls" buttons stay disabled by their own flag even when their group is on, as
    // open_and_close checks.
    row("bt_flash_off", "gb_light_ctrl", "QPushButton", {190, 180, 111, 41}, 11, false, true, "flash off", none);
    row("bt_flash_on", "gb_light_ctrl", "QPushButton", {30, 180, 111, 41}, 11, false, true, "flash on", none);
    row("bt_light_off", "gb_light_ctrl", "QPushButton", {190, 40, 111, 41}, 11, true, true, "light off", none);
    row("pushButton_12", "gb_light_ctrl", "QPushButton", {190, 250, 111, 41}, 11, false, true, "ls off", none);
    row("pushButton_13", "gb_light_ctrl", "QPushButton", {30, 250, 111, 41}, 11, false, true, "ls on", none);
    row("bt_light_on", "gb_light_ctrl", "QPushButton", {30, 40, 111, 41}, 11, true, true, "light on", none);
    row("bt_sensor_on", "gb_light_ctrl", "QPushButton", {30, 110, 111, 41}, 11, true, true, "radar on", none);
    row("bt_sensor_off", "gb_light_ctrl", "QPushButton", {190, 110, 111, 41}, 11, true, true, "radar off", none);
    row("gb_rad_setting", "MainWnd", "QGroupBox", {10, 170, 431, 231}, 11, false, false, "Radar Setting", none);
    // A combo box's expected text is its first item, since form() also requires index 0.
    row("cb_dist", "gb_rad_setting", "QComboBox", {116, 34, 91, 31}, 11, true, false, "0",
        {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15"});
    row("cb_lot", "gb_rad_setting", "QComboBox", {116, 105, 91, 31}, 11, true, false, "2",
        {"2", "5", "15", "30", "60", "300", "600", "1800", "3600", "7200"});
    row("bt_dist_r", "gb_rad_setting", "QPushButton", {227, 30, 91, 41}, 11, true, true, "Read", none);
    row("label_15", "gb_rad_setting", "QLabel", {8, 174, 101, 31}, 11, true, false, "Lux THR", none);
    row("cb_lux", "gb_rad_setting", "QComboBox", {116, 174, 91, 31}, 11, true, false, "0",
        {"0", "1000", "1500", "2000", "2500", "3000", "3500", "4000", "4500", "5000"});
    row("label_22", "gb_rad_setting", "QLabel", {8, 34, 111, 31}, 11, true, false, "Distance", none);
    // This label and the two setting option buttons use 10 points; every other widget here uses
    // 11.
    row("label_23", "gb_rad_setting", "QLabel", {8, 105, 111, 31}, 10, true, false, "LightOnTime", none);
    row("bt_dist_w", "gb_rad_setting", "QPushButton", {331, 30, 91, 41}, 11, true, true, "Write", none);
    row("bt_lot_w", "gb_rad_setting", "QPushButton", {331, 100, 91, 41}, 11, true, true, "Write", none);
    row("bt_lot_r", "gb_rad_setting", "QPushButton", {227, 100, 91, 41}, 11, true, true, "Read", none);
    row("bt_lux_r", "gb_rad_setting", "QPushButton", {227, 170, 91, 41}, 11, true, true, "Read", none);
    row("bt_lux_w", "gb_rad_setting", "QPushButton", {331, 170, 91, 41}, 11, true, true, "Write", none);
    // The logo image replaces the placeholder text "logo".
    row("lb_logo", "MainWnd", "QLabel", {460, 30, 321, 111}, 11, true, false, "", none);
    row("groupBox_2", "MainWnd", "QGroupBox", {10, 15, 431, 131}, 11, true, false, "UART Setting", none);
    row("label", "groupBox_2", "QLabel", {20, 40, 41, 16}, 11, true, false, "COM:", none);
    // The port list comes from the system when the rows are made; with none listed the three COM
    // names are expected instead.
    QStringList ports = system_port_names();
    if (ports.isEmpty()) ports = QStringList{"COM1", "COM2", "COM3"};
    // qPrintable turns the first port name into the const char * the row helper takes.
    row("cb_com", "groupBox_2", "QComboBox", {70, 36, 101, 31}, 11, true, false, qPrintable(ports.first()), ports);
    row("cb_baud", "groupBox_2", "QComboBox", {290, 36, 111, 31}, 11, true, false, "9600",
        {"9600", "4800", "115200", "921600"});
    row("label_2", "groupBox_2", "QLabel", {200, 40, 91, 16}, 11, true, false, "Baudrate:", none);
    row("bt_com_open", "groupBox_2", "QPushButton", {290, 80, 111, 41}, 11, true, true, "Open", none);
    row("gb_setting_option", "MainWnd", "QGroupBox", {10, 410, 431, 91}, 11, false, false, "Setting Option", none);
    row("bt_save_setting", "gb_setting_option", "QPushButton", {110, 30, 131, 41}, 10, true, true, "Save Setting",
        none);
    row("bt_clear_setting", "gb_setting_option", "QPushButton", {270, 30, 131, 41}, 10, true, true, "Clear Setting",
        none);
}

void SedrakeTest::form() {
    QFETCH(QString, parent);
    QFETCH(QString, kind);
    QFETCH(QRect, geometry);
    QFETCH(int, points);
    QFETCH(bool, enabled);
    QFETCH(bool, checkable);
    QFETCH(QString, text);
    QFETCH(QStringList, items);

    // The row's tag is the widget's object name.
    auto *widget = window_->findChild<QWidget *>(QLatin1String(QTest::currentDataTag()));
    QVERIFY(widget);
    // Comparing the parent's object name checks that the widget sits in the right group.
    QCOMPARE(widget->parentWidget()->objectName(), parent);
    QCOMPARE(widget->metaObject()->className(), kind);
    QCOMPARE(widget->geometry(), geometry);
    // The point size is the one thing set per widget: the family must be the application's and the
    // weight normal.
    QCOMPARE(widget->font().pointSize(), points);
    QCOMPARE(widget->font().family(), QApplication::font().family());
    QCOMPARE(widget->font().weight(), int(QFont::Normal));
    // isEnabledTo(parent) tells the widget's own flag, leaving aside that its group may be
    // disabled.
    QCOMPARE(widget->isEnabledTo(widget->parentWidget()), enabled);

    // Each kind checks what its text means: a group's title, a button's text, a label's text, a
    // combo box's current text and items.
    if (auto *box = qobject_cast<QGroupBox *>(widget)) {
        QCOMPARE(box->title(), text);
        QCOMPARE(box->isCheckable(), checkable);
    } else if (auto *button = qobject_cast<QPushButton *>(widget)) {
        QCOMPARE(button->text(), text);
        QCOMPARE(button->isCheckable(), checkable);
        // No button starts checked, the checkable ones included.
        QVERIFY(!button->isChecked());
    } else if (auto *label = qobject_cast<QLabel *>(widget)) {
        QCOMPARE(label->text(), text);
    } else if (auto *combo = qobject_cast<QComboBox *>(widget)) {
        // Every combo box is editable without a validator: any text can be typed, and the handlers
        // must refuse what is no number.
        QVERIFY(combo->isEditable());
        QVERIFY(!combo->validator());
        // Index 0 makes the expected text the first item of the list.
        QCOMPARE(combo->currentIndex(), 0);
        QCOMPARE(combo->currentText(), text);
        QStringList listed;
        // The items are read one by one so the whole list, in order, can be compared.
        for (int i = 0; i < combo->count(); ++i) listed << combo->itemText(i);
        QCOMPARE(listed, items);
    }
}

// Depth first through the named widgets gives the creation order, which is
// also the stacking order.
void SedrakeTest::creation_order() {
    // The named widgets in creation order, which is also the depth-first order of the object tree.
    const QStringList created(
        {"gb_light_ctrl",   "bt_flash_off",    "bt_flash_on",   "bt_light_off",   "pushButton_12", "pushButton_13",
         "bt_light_on",     "bt_sensor_on",    "bt_sensor_off", "gb_rad_setting", "cb_dist",       "cb_lot",
         "bt_dist_r",       "label_15",        "cb_lux",        "label_22",       "label_23",      "bt_dist_w",
         "bt_lot_w",        "bt_lot_r",        "bt_lux_r",      "bt_lux_w",       "lb_logo",       "groupBox_2",
         "label",           "cb_com",          "cb_baud",       "label_2",        "bt_com_open",   "gb_setting_option",
         "bt_save_setting", "bt_clear_setting"});
    QStringList order;
    // Walks children in the order children() gives, which follows creation, descending only into
    // widgets on the list.
    std::function<void(const QObject *)> walk = [&](const QObject *parent) {
        for (const QObject *child : parent->children()) {
            // Children not on the list, such as a combo box's own line edit, are passed over
            // together with what lies under them.
            if (created.contains(child->objectName())) {
                order << child->objectName();
                walk(child);
            }
        }
    };
    // Starts from the shared window.
    walk(window_.get());
    QCOMPARE(order, created);
}

void SedrakeTest::window() {
    Sedrake &w = *window_;
    QCOMPARE(w.objectName(), QStringLiteral("MainWnd"));
    QCOMPARE(w.windowTitle(), QStringLiteral("Veltora Radar Setting Tool_V1.2"));
    QVERIFY(w.isVisible());
    QVERIFY(w.isEnabled());
    QVERIFY(!w.acceptDrops());
    // Equal size, minimum and maximum mean the window cannot be resized.
    QCOMPARE(w.size(), QSize(806, 509));
    QCOMPARE(w.minimumSize(), QSize(806, 509));
    QCOMPARE(w.maximumSize(), QSize(806, 509));
    // Title bar and system menu come with the two buttons; no maximise button.
    QCOMPARE(w.windowType(), Qt::Window);
    // WindowType_Mask removes the window-type bits, so only the hint flags are compared.
    QCOMPARE(w.windowFlags() & ~Qt::WindowType_Mask,
             Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    QVERIFY(!w.windowIcon().isNull());
    QVERIFY(!w.centralWidget());
    // Before any port is opened the three groups are disabled, and with them every widget inside.
    for (QWidget *group : controls_of(w)) QVERIFY(!group->isEnabled());
    // bt_light_on is enabled by its own flag (see form_data) yet not enabled in effect while its
    // group is off.
    QVERIFY(!w.form().bt_light_on->isEnabled());
}

// A picture in res/ below the working directory wins over the one beside
// the program.
void SedrakeTest::images_data() {
    // With in_working_dir a res/ folder holding a small picture is made in a fresh folder used as
    // the working directory; the logo's size tells which picture the window took.
    QTest::addColumn<bool>("in_working_dir");
    QTest::addColumn<QSize>("logo");
    // 7 by 3 pixels, a size no shipped picture has, so a match proves the working directory's
    // picture was used.
    QTest::newRow("working directory") << true << QSize(7, 3);
    // Without a picture in the working folder the one beside the program is shown, at the label's
    // 321 by 111.
    QTest::newRow("program folder") << false << QSize(321, 111);
}

void SedrakeTest::images() {
    QFETCH(bool, in_working_dir);
    QFETCH(QSize, logo);
    QTemporaryDir dir;
    if (in_working_dir) {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("res")));
        QImage small(7, 3, QImage::Format_RGB32);
        small.fill(Qt::red);
        QVERIFY(small.save(dir.filePath(QStringLiteral("res/veltora.png"))));
    }
    const QString before = QDir::currentPath();
    // The window picks its pictures while it is built, so the working directory is changed just
    // before and put back right after.
    QDir::setCurrent(dir.path());
    Sedrake w;
    QDir::setCurrent(before);
    // ReturnByValue gets the label's pixmap as a value for its size.
    QCOMPARE(w.form().lb_logo->pixmap(Qt::ReturnByValue).size(), logo);
    // The window icon is present in both cases.
    QVERIFY(!w.windowIcon().isNull());
}

void SedrakeTest::open_and_close() {
    // A simulator with no options; its distance reads 8, as the check of cb_dist below expects.
    Rig rig;
    Sedrake &w = rig.window;
    // Marked before the open, so the open's own distance query is among the frames compared below.
    const int mark = rig.mark();
    const Outcome opened = act([&] { w.form().bt_com_open->click(); });
    // The open's traces in order: the library's open line with the port and the default 9600, the
    // tool's success line, then the distance query.
    QCOMPARE(
        opened.out,
        QStringLiteral("[td_dll] td_uart_open: %1, 9600\r\nuart_open ok.\nrc_dist_get\r\n").arg(rig.port()).toUtf8());
    QVERIFY(opened.boxes.isEmpty());
    QCOMPARE(w.form().bt_com_open->text(), QStringLiteral("Close"));
    for (QWidget *group : controls_of(w)) QVERIFY(group->isEnabled());
    // Both stay off though their group is now on, by their own flag.
    QVERIFY(!w.form().bt_flash_on->isEnabled());
    QVERIFY(!w.form().pushButton_13->isEnabled());
    // The distance read is shown; the other boxes are marked as not read
    // from this unit.
    QCOMPARE(w.form().cb_dist->currentText(), QStringLiteral("8"));
    QVERIFY(!Sedrake::unread(w.form().cb_dist));
    QVERIFY(Sedrake::unread(w.form().cb_lot));
    QVERIFY(Sedrake::unread(w.form().cb_lux));
    // Nothing shown that was not read from this unit; the lists stay.
    QCOMPARE(w.form().cb_lot->currentText(), QString());
    QCOMPARE(w.form().cb_lux->currentText(), QString());
    // The lot list keeps its ten items; only the shown text is empty.
    QCOMPARE(w.form().cb_lot->count(), 10);
    // The checkable Open button stays checked while the port is open.
    QVERIFY(w.form().bt_com_open->isChecked());
    // Only the distance query went out on opening.
    QCOMPARE(rig.frames_since(mark), QStringList{kDistQuery});

    // The name now in cb_com goes to td_uart_close; the one port closes anyway.
    w.form().cb_com->setCurrentText(QStringLiteral("renamed"));
    const Outcome closed = act([&] { w.form().bt_com_open->click(); });
    // The close traces the name typed now, not the one the port was opened with.
    QCOMPARE(closed.out, QByteArray("Close uart\n[td_dll] td_uart_close, renamed\r\n"));
    QCOMPARE(w.form().bt_com_open->text(), QStringLiteral("Open"));
    QVERIFY(!w.form().bt_com_open->isChecked());
    for (QWidget *group : controls_of(w)) QVERIFY(!group->isEnabled());
}

void SedrakeTest::typed_com_names_data() {
#if !defined(_WIN32)
    // QSKIP in a _data function skips every row of typed_com_names.
    QSKIP("COM port names are Windows'");
#endif
    QTest::addColumn<QString>("variable");  // names the port in the environment
    QTest::addColumn<QString>("prefix");
    // The row's tag is the name as typed; the port itself comes from the environment variable.
    QTest::newRow("COM5") << "TANDOR_COM_PORT"
                          << "";
    QTest::newRow("COM12") << "TANDOR_COM_LONG_PORT"
                           << "";
    // The same long COM name with the "\\.\" prefix, which Windows also accepts for a port name.
    QTest::newRow("\\\\.\\COM12") << "TANDOR_COM_LONG_PORT"
                                  << "\\\\.\\";
}

// Typed as a Windows user types them, short and from COM10 up; they lead to
// the one answering simulator.
void SedrakeTest::typed_com_names() {
    QFETCH(QString, variable);
    QFETCH(QString, prefix);
    // The name is the prefix plus the variable's value; an unset variable gives an empty value.
    const QString port = prefix + qEnvironmentVariable(qPrintable(variable));
    // When the variable is unset the name is the prefix alone, and the row is skipped.
    if (port == prefix) QSKIP("the COM ports are mapped by scripts/test-sedrake-windows");
    Rig rig;
    // The row's name replaces the pty path that Rig typed in.
    rig.window.form().cb_com->setCurrentText(port);
    const int mark = rig.mark();
    const Outcome opened = act([&] { rig.window.form().bt_com_open->click(); });
    QCOMPARE(opened.out,
             QStringLiteral("[td_dll] td_uart_open: %1, 9600\r\nuart_open ok.\nrc_dist_get\r\n").arg(port).toUtf8());
    QVERIFY(opened.boxes.isEmpty());
    QCOMPARE(rig.window.form().bt_com_open->text(), QStringLiteral("Close"));
    QCOMPARE(rig.frames_since(mark), QStringList{kDistQuery});
}

void SedrakeTest::connection_data() {
    QTest::addColumn<QString>("edit");    // text typed into the row's combo box first
    QTest::addColumn<QByteArray>("out");  // the tool's traces amid the library's
    QTest::addColumn<QStringList>("wire");
    QTest::addColumn<QString>("shown");  // the combo box's text afterwards

    // Turns AT text into the logged frame form, for the flash rows.
    const auto at = [](const char *text) { return hex(text); };
    // Closing sends nothing; %port in the expected trace is replaced with the simulator's port in
    // connection().
    QTest::newRow("bt_com_open") << "" << QByteArray("Close uart\n[td_dll] td_uart_close, %port\r\n") << QStringList()
                                 << "";
    QTest::newRow("bt_light_on") << "" << QByteArray("bt light clicked\nlight on\nrc_light_on\r\n")
                                 << QStringList{"55 5A 03 0A 01 BD"} << "";
    QTest::newRow("bt_light_off") << "" << QByteArray("bt light clicked\nlight off\nrc_light_off\r\n")
                                  << QStringList{"55 5A 03 0A 00 BC"} << "";
    QTest::newRow("bt_flash_on") << "" << QByteArray("bt flash clicked\nflash on\n")
                                 << QStringList{at("AT+FLASHON=255,255,255\r\n")} << "";
    QTest::newRow("bt_flash_off") << "" << QByteArray("bt flash clicked\nflash off\n")
                                  << QStringList{at("AT+FLASHOFF=255,255,255\r\n")} << "";
    // The saved flag is read back for the title.
    QTest::newRow("bt_save_setting") << ""
                                     << QByteArray(
                                            "save setting\nrc_cfg_save_set: 1\r\nrc_cfg_save_get, para1=1, val=1\r\n")
                                     << QStringList{"55 5A 03 08 01 BB", kSentinel} << "";
    QTest::newRow("bt_clear_setting") << ""
                                      << QByteArray(
                                             "clear setting\nrc_cfg_save_set: 0\r\nrc_cfg_save_get, para1=0, val=0\r\n")
                                      << QStringList{"55 5A 03 08 00 BA", kSentinel} << "";
    QTest::newRow("bt_sensor_on") << "" << QByteArray("sensor on\nrc_radar_on\r\n") << QStringList{"55 5A 03 D1 01 84"}
                                  << "";
    QTest::newRow("bt_sensor_off") << "" << QByteArray("sensor off\nrc_radar_off\r\n")
                                   << QStringList{"55 5A 03 D1 00 83"} << "";
    // The typed "5" is traced, the distance query goes out, and the box then shows the 8 the
    // simulator answers.
    QTest::newRow("bt_dist_r") << "5" << QByteArray("5\nrc dist r\nrc_dist_get\r\nread dist: 8\n")
                               << QStringList{kDistQuery} << "8";
    QTest::newRow("bt_dist_w") << "12" << QByteArray("12\nrc dist w\nrc_dist_set: 12\r\n")
                               << QStringList{"55 5A 03 02 0C C0"} << "12";
    // "5" typed, "300" shown: a read overwrites the edit text with the unit's value.
    QTest::newRow("bt_lot_r") << "5" << QByteArray("5\nrc lot r\nrc_lot_get, para1=44, para2=1, val=300\r\n")
                              << QStringList{"55 5A 02 05 B6"} << "300";
    QTest::newRow("bt_lot_w") << "300" << QByteArray("300\nrc lot w\nrc_lot_set: 300\r\n")
                              << QStringList{"55 5A 04 04 2C 01 E4"} << "300";
    QTest::newRow("bt_lux_r") << "0" << QByteArray("0\nrc lux r\nrc_lux_get, para1=184, para2=11, val=3000\r\n")
                              << QStringList{"55 5A 02 07 B8"} << "3000";
    QTest::newRow("bt_lux_w") << "3000" << QByteArray("3000\nrc lux w\nrc_lux_set: 3000\r\n")
                              << QStringList{"55 5A 04 06 B8 0B 7C"} << "3000";
    // "ls on" and "ls off" are connected to nothing.
    QTest::newRow("pushButton_13") << "" << QByteArray() << QStringList() << "";
    QTest::newRow("pushButton_12") << "" << QByteArray() << QStringList() << "";
}

// Each button, clicked once with the port open; the disabled ones get their
// signal emitted directly.
void SedrakeTest::connection() {
    QFETCH(QString, edit);
    QFETCH(QByteArray, out);
    QFETCH(QStringList, wire);
    QFETCH(QString, shown);

    Rig rig;
    QVERIFY(rig.open());
    auto *button = rig.window.findChild<QPushButton *>(QLatin1String(QTest::currentDataTag()));
    QVERIFY(button);
    // Maps a setting button to its combo box: "bt_dist_r" becomes "cb_dist"; a name without the _r
    // or _w end, such as "bt_light_on", is left as it is and no combo box of that name exists.
    const QString combo_name = button->objectName().replace(QRegularExpression("^bt_(\\w+)_[rw]$"), "cb_\\1");
    auto *combo = rig.window.findChild<QComboBox *>(combo_name);
    // The row's text is typed first; rows without a combo box type nothing.
    if (combo) combo->setCurrentText(edit);
    const int mark = rig.mark();
    const Outcome outcome = act([&] {
        // A disabled button ignores click(), so its toggled signal is emitted by hand with the
        // state a click would give.
        if (button->isEnabled())
            button->click();
        else
            emit button->toggled(!button->isChecked());
    });
    // replace() changes the fetched array in place, putting the real port name into the close
    // trace.
    QCOMPARE(outcome.out, out.replace("%port", rig.port().toUtf8()));
    QVERIFY(outcome.boxes.isEmpty());
    if (combo) QCOMPARE(combo->currentText(), shown);
    // The bt_com_open row leaves the port closed, so the wire is compared only while it is still
    // open.
    if (rig.window.form().bt_com_open->text() == QLatin1String("Close")) QCOMPARE(rig.frames_since(mark), wire);
}

void SedrakeTest::setting_text_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QString>("frame");
    // Blanks around the number are dropped; the trace shows 12.
    QTest::newRow("blanks") << " 12 " << QByteArray("12\nrc dist w\nrc_dist_set: 12\r\n") << "55 5A 03 02 0C C0";
    QTest::newRow("plus") << "+12" << QByteArray("12\nrc dist w\nrc_dist_set: 12\r\n") << "55 5A 03 02 0C C0";
    // 20 lies beyond the list's 0 to 15 but within the range 0 to 255, and is sent.
    QTest::newRow("beyond the list") << "20" << QByteArray("20\nrc dist w\nrc_dist_set: 20\r\n") << "55 5A 03 02 14 C8";
    // 255, the top of the range, is still sent.
    QTest::newRow("highest") << "255" << QByteArray("255\nrc dist w\nrc_dist_set: 255\r\n") << "55 5A 03 02 FF B3";
    // Hex after 0x, as tandorctl takes it.
    QTest::newRow("hex") << "0x10" << QByteArray("16\nrc dist w\nrc_dist_set: 16\r\n") << "55 5A 03 02 10 C4";
    QTest::newRow("hex capitals") << "0XFF" << QByteArray("255\nrc dist w\nrc_dist_set: 255\r\n")
                                  << "55 5A 03 02 FF B3";
}

// The handler passes any number within the setting's range on.
void SedrakeTest::setting_text() {
    QFETCH(QString, text);
    QFETCH(QByteArray, out);
    QFETCH(QString, frame);
    Rig rig;
    QVERIFY(rig.open());
    rig.window.form().cb_dist->setCurrentText(text);
    const int mark = rig.mark();
    QCOMPARE(act([&] { rig.window.form().bt_dist_w->click(); }).out, out);
    QCOMPARE(rig.frames_since(mark), QStringList{frame});
    // The box keeps exactly what was typed; only the value passed on is the parsed number.
    QCOMPARE(rig.window.form().cb_dist->currentText(), text);
}

void SedrakeTest::not_a_number_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("text");
    // An empty box (or one of blanks only) says so rather than quoting nothing.
    const char *const texts[] = {"abc", "", "  ", "12abc", "0x", "-0x10", "1e3", "1 2"};
    // Each text makes a baud row, refused on Open; a distance read row is added only for texts
    // that are not blank.
    for (const char *text : texts) {
        // An empty box is read all the same, without a value to trace.
        if (QString::fromLatin1(text).trimmed().isEmpty() == false)
            QTest::addRow("dist read '%s'", text) << "cb_dist"
                                                  << "bt_dist_r" << text;
        // The baud rate is parsed on Open, so a bad text there stops the open.
        QTest::addRow("baud '%s'", text) << "cb_baud"
                                         << "bt_com_open" << text;
    }
    // Writes and the other reads are checked with one text each.
    QTest::newRow("dist write") << "cb_dist"
                                << "bt_dist_w"
                                << "seven";
    QTest::newRow("dist write empty") << "cb_dist"
                                      << "bt_dist_w"
                                      << "";
    QTest::newRow("lot read") << "cb_lot"
                              << "bt_lot_r"
                              << "5s";
    QTest::newRow("lot write") << "cb_lot"
                               << "bt_lot_w"
                               << "5s";
    QTest::newRow("lux read") << "cb_lux"
                              << "bt_lux_r"
                              << "dark";
    QTest::newRow("lux write") << "cb_lux"
                               << "bt_lux_w"
                               << "dark";
}

// Nothing reaches the library and the text is named in a box.
void SedrakeTest::not_a_number() {
    QFETCH(QString, field);
    QFETCH(QString, button);
    QFETCH(QString, text);
    // The baud rows press Open themselves, so the port is left closed for them.
    const bool opening = button == QLatin1String("bt_com_open");
    Rig rig;
    // Other rows need the open port first; the || skips the open for baud rows.
    QVERIFY(opening || rig.open());
    rig.window.findChild<QComboBox *>(field)->setCurrentText(text);
    const int mark = rig.mark();
    const Outcome outcome = act([&] { rig.window.findChild<QPushButton *>(button)->click(); });
    QCOMPARE(outcome.out, QByteArray());
    // Empty or blank text gives "no value entered"; anything else is quoted, as in "not a number:
    // 12abc".
    const QString box = text.trimmed().isEmpty() ? QStringLiteral("no value entered") : "not a number: " + text;
    QCOMPARE(outcome.boxes, QStringList{"warning: " + box});
    // The refused text stays in the box for the operator to mend.
    QCOMPARE(rig.window.findChild<QComboBox *>(field)->currentText(), text);
    if (opening) {
        // A refused baud rate leaves the port closed and the setting controls off.
        QCOMPARE(rig.window.form().bt_com_open->text(), QStringLiteral("Open"));
        QVERIFY(!rig.window.form().gb_rad_setting->isEnabled());
    } else {
        // For the setting rows nothing reached the wire after the mark.
        QCOMPARE(rig.frames_since(mark), QStringList());
    }
}

void SedrakeTest::no_answer_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QByteArray>("traced");  // the tool's lines before the call
    // The session's table has every call; these are the box's words.
    QTest::newRow("dist read") << "bt_dist_r"
                               << "cb_dist" << QByteArray("5\nrc dist r\n");
    QTest::newRow("lux write") << "bt_lux_w"
                               << "cb_lux" << QByteArray("5\nrc lux w\n");
}

// A mute controller: the edit text stays and a box says so, for reads and
// for acknowledged writes alike.
void SedrakeTest::no_answer() {
    QFETCH(QString, button);
    QFETCH(QString, field);
    QFETCH(QByteArray, traced);
    // Built on the first row and kept by init() for the next; its open shows a no-answer box,
    // which Rig::open accepts.
    if (!silent_) {
        // --no-answer keeps the simulator silent.
        silent_ = std::make_unique<Rig>(std::vector<std::string>{"--no-answer"});
        QVERIFY(silent_->open());
    }
    Sedrake &w = silent_->window;
    // "5" is typed in both rows so each can check that the text survives.
    w.findChild<QComboBox *>(field)->setCurrentText(QStringLiteral("5"));
    const Outcome outcome = act([&] { w.findChild<QPushButton *>(button)->click(); });
    // Only the start is fixed, since the library's own lines about the missing answer follow the
    // tool's traces; the whole output is shown on failure.
    QVERIFY2(outcome.out.startsWith(traced), outcome.out.constData());
    // "read dist" is printed only with an answer, as the bt_dist_r row of connection_data shows.
    QVERIFY(!outcome.out.contains("read dist"));
    QCOMPARE(outcome.boxes, QStringList{"warning: no answer from the controller"});
    QCOMPARE(w.findChild<QComboBox *>(field)->currentText(), QStringLiteral("5"));
}

void SedrakeTest::failed_open() {
    // A fresh temporary folder gives a path that does not exist.
    QTemporaryDir dir;
    Sedrake w;
    const QString port = dir.filePath(QStringLiteral("no-such-port"));
    w.form().cb_com->setCurrentText(port);
    const Outcome outcome = act([&] { w.form().bt_com_open->click(); });
    QCOMPARE(outcome.boxes, QStringList{"warning: can't open uart: " + port});
    QCOMPARE(outcome.icons, QList<QMessageBox::Icon>{QMessageBox::Warning});
    // Starts with the open attempt and ends in the tool's failure line; the library's lines
    // between are not fixed.
    QVERIFY2(outcome.out.startsWith("[td_dll] td_uart_open: " + port.toUtf8() + ", 9600\r\n"), outcome.out.constData());
    QVERIFY2(outcome.out.endsWith("uart_open fail.\n"), outcome.out.constData());
    QCOMPARE(w.form().bt_com_open->text(), QStringLiteral("Open"));
    // The controls stay off after a failed open.
    for (QWidget *group : controls_of(w)) QVERIFY(!group->isEnabled());
}

// A controller behind a serial device server: its rfc2217:// name typed in.
void SedrakeTest::network_port() {
#if defined(_WIN32)
    QSKIP("the device server runs beside the Linux tests");
#else
    Rig rig;
    // The device server serves the simulator's pty; the window gets its network name instead of
    // the pty path.
    tandor::test::Ser2netProcess server({{rig.sim.port_path(), true}});
    // url(0) is the name of the first served port, here the only one.
    rig.window.form().cb_com->setCurrentText(QString::fromStdString(server.url(0)));
    QVERIFY(rig.open());
    for (QWidget *group : controls_of(rig.window)) QVERIFY(group->isEnabled());
#endif
}

void SedrakeTest::failed_open_reason_data() {
    QTest::addColumn<QString>("case_name");
    QTest::newRow("missing") << "missing";
    QTest::newRow("held") << "held";
    QTest::newRow("not a tty") << "not a tty";
    QTest::newRow("baud 0") << "baud 0";
}

// The reason goes below the text "can't open uart: <port>".
void SedrakeTest::failed_open_reason() {
    QFETCH(QString, case_name);
    QTemporaryDir dir;
    // Most cases use the simulator's real pty, which would open unless something stands in the
    // way.
    SimulatorProcess sim;
    Sedrake w;
    QString port = QString::fromStdString(sim.port_path());
    QString reason;
    // -1 while no descriptor is held; only the "held" case sets it.
    int holder = -1;
    if (case_name == QLatin1String("missing")) {
        port = dir.filePath(QStringLiteral("no-such-port"));
        reason = QStringLiteral("no such port");
    } else if (case_name == QLatin1String("held")) {
#if defined(_WIN32)
        QSKIP("Wine lets a second program open a COM port");
#else
        // O_NOCTTY keeps the pty from becoming the test's controlling terminal.
        holder = ::open(sim.port_path().c_str(), O_RDWR | O_NOCTTY);
        // An exclusive lock without blocking must succeed, so this process holds the port when the
        // window tries it.
        QVERIFY(holder >= 0 && flock(holder, LOCK_EX | LOCK_NB) == 0);
        reason = QStringLiteral("the port is held by another program");
#endif
    } else if (case_name == QLatin1String("not a tty")) {
#if defined(_WIN32)
        QSKIP("a Windows port name is never a file's path");
#else
        // A plain file in the temporary folder: it exists but is no terminal.
        port = dir.filePath(QStringLiteral("plain-file"));
        QFile file(port);
        // Opening for writing creates the empty file; the QFile goes out of scope at the end of
        // this branch.
        QVERIFY(file.open(QIODevice::WriteOnly));
        reason = QStringLiteral("not a serial port");
#endif
    } else {
#if defined(_WIN32)
        QSKIP("Wine sets a pseudo-terminal to any baud rate");
#endif
        // 0 passes the parser (the baud range is 0 to 2147483647, see out_of_range) but is refused
        // when the port is set up.
        w.form().cb_baud->setCurrentText(QStringLiteral("0"));
        reason = QStringLiteral("the driver refused the baud rate");
    }
    w.form().cb_com->setCurrentText(port);
    const Outcome outcome = act([&] { w.form().bt_com_open->click(); });
    // Closing the descriptor releases the lock once the attempt is over.
    if (holder >= 0) ::close(holder);
    QCOMPARE(outcome.boxes, QStringList{"warning: can't open uart: " + port});
    // The reason is the box's informative text.
    QCOMPARE(outcome.details, QStringList{reason});
    QCOMPARE(w.form().bt_com_open->text(), QStringLiteral("Open"));
    QVERIFY(!w.form().gb_rad_setting->isEnabled());
    QVERIFY(!QApplication::overrideCursor());
}

void SedrakeTest::open_without_answer_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("box");
    QTest::newRow("silent") << "--no-answer"
                            << "warning: no answer from the controller";
    QTest::newRow("damaged") << "--bad-checksum"
                             << "warning: the controller's answer was damaged";
}

// The port stays open, but the window says that nothing sensible answered.
void SedrakeTest::open_without_answer() {
    QFETCH(QString, fault);
    QFETCH(QString, box);
    // The row's fault is the simulator's only option.
    Rig rig({fault.toStdString()});
    // open() still succeeds: the port opens and the distance query reaches the simulator, though
    // the answer fails.
    QVERIFY(rig.open());
    // Exactly one box, shown during the opening and accepted by act().
    QCOMPARE(rig.opening.boxes, QStringList{box});
    QCOMPARE(rig.opening.icons, QList<QMessageBox::Icon>{QMessageBox::Warning});
    QCOMPARE(rig.window.form().bt_com_open->text(), QStringLiteral("Close"));
    for (QWidget *group : controls_of(rig.window)) QVERIFY(group->isEnabled());
    QVERIFY(!QApplication::overrideCursor());
}

void SedrakeTest::out_of_range_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("box");
    const auto row = [](const char *name, const char *field, const char *button, const char *text, const char *box) {
        QTest::newRow(name) << field << button << text << box;
    };
    // Named as the form names the setting, with its range, as tandorctl says it.
    row("dist 300", "cb_dist", "bt_dist_w", "300", "Distance 300 is out of range (0 to 255)");
    row("dist -5", "cb_dist", "bt_dist_w", "-5", "Distance -5 is out of range (0 to 255)");
    // 2147483647, the largest 32-bit int, is refused for a distance and quoted as typed.
    row("dist int max", "cb_dist", "bt_dist_w", "2147483647", "Distance 2147483647 is out of range (0 to 255)");
    // Numbers too long for 32 and then 64 bits are still called out of range, not "not a number".
    row("dist beyond 32 bits", "cb_dist", "bt_dist_w", "99999999999",
        "Distance 99999999999 is out of range (0 to 255)");
    // Hex is quoted as typed, "0x100", not as its value.
    row("dist hex", "cb_dist", "bt_dist_w", "0x100", "Distance 0x100 is out of range (0 to 255)");
    // A read also checks the range of the typed text before asking the unit.
    row("dist read beyond 32 bits", "cb_dist", "bt_dist_r", "99999999999",
        "Distance 99999999999 is out of range (0 to 255)");
    row("dist beyond 64 bits", "cb_dist", "bt_dist_r", "99999999999999999999",
        "Distance 99999999999999999999 is out of range (0 to 255)");
    row("lot 70000", "cb_lot", "bt_lot_w", "70000", "LightOnTime 70000 is out of range (0 to 65535)");
    row("lot -1", "cb_lot", "bt_lot_w", "-1", "LightOnTime -1 is out of range (0 to 65535)");
    row("lux 65536", "cb_lux", "bt_lux_w", "65536", "Lux THR 65536 is out of range (0 to 65535)");
    // One past the largest 32-bit int; a baud rate may go up to 2147483647.
    row("baud beyond 32 bits", "cb_baud", "bt_com_open", "2147483648",
        "baud rate 2147483648 is out of range (0 to 2147483647)");
}

// Nothing is traced or sent, and the text stays for the operator to mend.
void SedrakeTest::out_of_range() {
    QFETCH(QString, field);
    QFETCH(QString, button);
    QFETCH(QString, text);
    QFETCH(QString, box);
    Rig rig;
    const bool opening = button == QLatin1String("bt_com_open");
    QVERIFY(opening || rig.open());
    rig.window.findChild<QComboBox *>(field)->setCurrentText(text);
    const int mark = rig.mark();
    const Outcome outcome = act([&] { rig.window.findChild<QPushButton *>(button)->click(); });
    // Not even the tool's trace of the value is printed.
    QCOMPARE(outcome.out, QByteArray());
    QCOMPARE(outcome.boxes, QStringList{"warning: " + box});
    if (!opening) QCOMPARE(rig.frames_since(mark), QStringList());
    QCOMPARE(rig.window.findChild<QComboBox *>(field)->currentText(), text);
}

void SedrakeTest::typed_is_sent_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QString>("frame");
    // Each is the start of an item ("30", "1", "1000"): inline completion would send that.
    QTest::newRow("lot 3") << "cb_lot"
                           << "bt_lot_w"
                           << "3" << QByteArray("3\nrc lot w\nrc_lot_set: 3\r\n") << "55 5A 04 04 03 00 BA";
    QTest::newRow("dist 1") << "cb_dist"
                            << "bt_dist_w"
                            << "1" << QByteArray("1\nrc dist w\nrc_dist_set: 1\r\n") << "55 5A 03 02 01 B5";
    QTest::newRow("lux 1") << "cb_lux"
                           << "bt_lux_w"
                           << "1" << QByteArray("1\nrc lux w\nrc_lux_set: 1\r\n") << "55 5A 04 06 01 00 BA";
}

// Typed key by key into the edit field, as the operator does.
void SedrakeTest::typed_is_sent() {
    QFETCH(QString, field);
    QFETCH(QString, button);
    QFETCH(QString, typed);
    QFETCH(QByteArray, out);
    QFETCH(QString, frame);
    Rig rig;
    QVERIFY(rig.open());
    auto *combo = rig.window.findChild<QComboBox *>(field);
    // Completion works only in the focused field of the active window.
    QApplication::setActiveWindow(&rig.window);
    combo->lineEdit()->setFocus();
    // Cleared so the typed keys make the whole text rather than adding to the current one.
    combo->lineEdit()->clear();
    // keyClicks sends one key per character, the path on which inline completion acts.
    QTest::keyClicks(combo->lineEdit(), typed);
    // The edit text after typing must be exactly what was typed, with no completion left in it.
    QCOMPARE(combo->currentText(), typed);
    const int mark = rig.mark();
    const Outcome outcome = act([&] { rig.window.findChild<QPushButton *>(button)->click(); });
    QCOMPARE(outcome.out, out);
    QVERIFY(outcome.boxes.isEmpty());
    QCOMPARE(rig.frames_since(mark), QStringList{frame});
}

// Controllers of the family acknowledge a set in their own ways, and an
// echoing adapter sends the request back first: every Write is taken at once,
// without a box, and reads back what was written.
void SedrakeTest::every_acknowledgement_form_data() {
    QTest::addColumn<QStringList>("options");
    // --ack-data sets how many data bytes the simulator puts in its acknowledgement of a set.
    QTest::newRow("no data byte") << QStringList{"--ack-data", "0"};
    QTest::newRow("two data bytes") << QStringList{"--ack-data", "2"};
    // --echo makes the line send each request back before the answer.
    QTest::newRow("echoing line") << QStringList{"--echo"};
}

void SedrakeTest::every_acknowledgement_form() {
    QFETCH(QStringList, options);
    std::vector<std::string> sim_args;
    // The row's options become the simulator's arguments, one string each.
    for (const QString &option : options) sim_args.push_back(option.toStdString());
    Rig rig(sim_args);
    QVERIFY(rig.open());
    // The distance read of the open must also work with these forms.
    QVERIFY(rig.opening.boxes.isEmpty());
    rig.window.form().cb_lot->setCurrentText(QStringLiteral("1500"));
    const Outcome written = act([&] { rig.window.form().bt_lot_w->click(); });
    QCOMPARE(written.out, QByteArray("1500\nrc lot w\nrc_lot_set: 1500\r\n"));
    QVERIFY(written.boxes.isEmpty());
    // "7" is typed over, so the read below must replace it with the unit's value.
    rig.window.form().cb_lot->setCurrentText(QStringLiteral("7"));
    const Outcome read = act([&] { rig.window.form().bt_lot_r->click(); });
    QVERIFY(read.boxes.isEmpty());
    // 1500, the value written, reads back, so the unit took the write.
    QCOMPARE(rig.window.form().cb_lot->currentText(), QStringLiteral("1500"));
}

void SedrakeTest::damaged_answer() {
    // The simulator's replies do not fit the requests, as the box shown at the open says.
    Rig rig({"--wrong-reply"});
    QVERIFY(rig.open());
    QCOMPARE(rig.opening.boxes, QStringList{"warning: the controller's answer was damaged"});
    rig.window.form().cb_lot->setCurrentText(QStringLiteral("5"));
    const Outcome outcome = act([&] { rig.window.form().bt_lot_r->click(); });
    QCOMPARE(outcome.out, QByteArray("5\nrc lot r\ntimeout: 16002\n"));  // the wait is spent: the answer may still come
    QCOMPARE(outcome.boxes, QStringList{"warning: the controller's answer was damaged"});
    // The edit text stays, as with a silent controller.
    QCOMPARE(rig.window.form().cb_lot->currentText(), QStringLiteral("5"));
    // A damaged answer does not close the port.
    QCOMPARE(rig.window.form().bt_com_open->text(), QStringLiteral("Close"));
    // An acknowledgement for another command: the write is not taken as done.
    const Outcome written = act([&] { rig.window.form().bt_lot_w->click(); });
    // The write sends the 5 still in the box.
    QCOMPARE(written.out, QByteArray("5\nrc lot w\nrc_lot_set: 5\r\n"));
    QCOMPARE(written.boxes, QStringList{"warning: the controller's answer was damaged"});
}

// The controller hangs up at the second request: the window closes the port.
void SedrakeTest::port_gone() {
    // The simulator answers the first request, the open's distance query, and hangs up at the
    // next.
    Rig rig({"--hangup-after", "1"});
    QVERIFY(rig.open());
    QVERIFY(rig.opening.boxes.isEmpty());
    rig.window.form().cb_lot->setCurrentText(QStringLiteral("5"));
    const Outcome outcome = act([&] { rig.window.form().bt_lot_r->click(); });
    // The box names the port that was open.
    QCOMPARE(outcome.boxes, QStringList{"warning: the serial port " + rig.port() + " is gone"});
    // Ends with the close: the window closed the port itself after the failed read.
    QVERIFY2(outcome.out.endsWith("Close uart\n[td_dll] td_uart_close, " + rig.port().toUtf8() + "\r\n"),
             outcome.out.constData());
    QCOMPARE(rig.window.form().bt_com_open->text(), QStringLiteral("Open"));
    QVERIFY(!rig.window.form().bt_com_open->isChecked());  // as before the first Open
    for (QWidget *group : controls_of(rig.window)) QVERIFY(!group->isEnabled());
    // The typed "5" is kept.
    QCOMPARE(rig.window.form().cb_lot->currentText(), QStringLiteral("5"));
    // Asked of the library directly: its one port is closed, not merely shown as closed.
    QCOMPARE(TANDOR_EXPORT(rig.library, td_uart_state)(nullptr), TD_PORT_CLOSED);
}

// Dropping the list down (by mouse or key) reads the system's ports again.
void SedrakeTest::port_list_read_again() {
    // The list the window is expected to show after a drop-down; with none listed the test has
    // nothing to compare.
    const QStringList ports = system_port_names();
    if (ports.isEmpty()) QSKIP("the system lists no serial port");
    Sedrake w;
    // Reads the combo box's items into a list for comparing with the system's ports.
    const auto listed = [&w] {
        QStringList items;
        for (int i = 0; i < w.form().cb_com->count(); ++i) items << w.form().cb_com->itemText(i);
        return items;
    };
    // The same check twice, once by mouse and once by key.
    for (const bool by_key : {false, true}) {
        w.form().cb_com->clear();
        // A stale item and a typed name, so the check shows the list replaced and the typed name
        // kept.
        w.form().cb_com->addItem(QStringLiteral("gone"));
        w.form().cb_com->setEditText(QStringLiteral("/dev/pts/typed"));
        // F4 drops down a combo box's list from the keyboard; the mouse clicks 6 pixels from the
        // right edge at half height, where the drop-down arrow is.
        if (by_key)
            QTest::keyClick(w.form().cb_com, Qt::Key_F4);
        else
            QTest::mouseClick(w.form().cb_com, Qt::LeftButton, {},
                              QPoint(w.form().cb_com->width() - 6, w.form().cb_com->height() / 2));
        // The popup is closed again so it does not stay open for the next pass.
        w.form().cb_com->hidePopup();
        QCOMPARE(listed(), ports);
        // Reading the list again must not replace what the operator typed.
        QCOMPARE(w.form().cb_com->currentText(), QStringLiteral("/dev/pts/typed"));
    }
}

// The sim's pty closed under an open port: the window says so by itself,
// within a second, and waits for the port to come back.
void SedrakeTest::unplug_noticed() {
#if defined(_WIN32)
    QSKIP("the Wine simulators outlive the test: none can be stopped under it");
#else
    // The port is the link, which goes away for good when the simulator stops.
    LinkedRig linked;
    Rig &rig = linked.rig;
    QVERIFY(rig.open());
    // Stopping the simulator closes its pty under the open port and removes the link.
    rig.sim.stop();
    // Timed so a failure can say how long passed.
    QElapsedTimer waited;
    waited.start();
    QByteArray out;
    bool noticed = false;
    // Within 1000 ms the watch must show its box; the close traces printed meanwhile are captured
    // for the check below.
    out = stdout_of([&] { noticed = QTest::qWaitFor([&] { return notice_of(rig.window) != nullptr; }, 1000); });
    QVERIFY2(noticed, qPrintable(QStringLiteral("nothing after %1 ms").arg(waited.elapsed())));
    // A QPointer turns null if the box is deleted, so the later checks never touch a freed object.
    const QPointer<QMessageBox> notice = notice_of(rig.window);
    QCOMPARE(notice->windowTitle() + ": " + notice->text(), "warning: the serial port " + linked.link + " is gone");
    QCOMPARE(notice->icon(), QMessageBox::Warning);
    QVERIFY2(notice->informativeText().startsWith(QLatin1String("Sedrake opens it again by itself when it is back")),
             qPrintable(notice->informativeText()));
    // The close came first, traced with the link's name.
    QVERIFY(out.startsWith("Close uart\n[td_dll] td_uart_close, " + linked.link.toUtf8() + "\r\n"));
    QCOMPARE(rig.window.form().bt_com_open->text(), QStringLiteral("Open"));
    QVERIFY(!rig.window.form().bt_com_open->isChecked());
    for (QWidget *group : controls_of(rig.window)) QVERIFY(!group->isEnabled());
    // The title names the port waited for.
    QCOMPARE(rig.window.windowTitle(), QString(kTitle) + " - waiting for " + linked.link);
    QCOMPARE(TANDOR_EXPORT(rig.library, td_uart_state)(nullptr), TD_PORT_CLOSED);
    // Said once, however long the port stays away.
    stdout_of([] { QTest::qWait(2 * PortWatch::kIntervalMs + 100); });
    // Still one box among the window's children after more than two watch intervals.
    QCOMPARE(rig.window.findChildren<QMessageBox *>().size(), 1);
    QVERIFY(notice);
    // Accepted so it does not outlive the test.
    notice->accept();
#endif
}

// The same name again (a symlink, as a renamed adapter would keep it): the
// port opens by itself at the baud rate it had, and the wait ends.
void SedrakeTest::reopen_when_back() {
#if defined(_WIN32)
    QSKIP("the Wine simulators outlive the test: none can be stopped under it");
#else
    LinkedRig linked;
    Rig &rig = linked.rig;
    const QString &link = linked.link;
    // Opened at 115200, not the default, to tell which rate the reopen uses.
    rig.window.form().cb_baud->setCurrentText(QStringLiteral("115200"));
    QVERIFY(rig.open());
    rig.window.form().cb_baud->setCurrentText(QStringLiteral("4800"));  // not used until the operator opens again
    rig.sim.stop();
    // The link went with the simulator, so the name is free again.
    QVERIFY(QFileInfo::exists(link) == false);
    // Up to 2000 ms for the watch to start waiting.
    QVERIFY(quiet_wait([&] { return rig.window.port_watch().waiting(); }, 2000));
    QCOMPARE(rig.window.windowTitle(), QString(kTitle) + " - waiting for " + link);

    // A new simulator makes the same link: the same name is back.
    SimulatorProcess back({"--link", link.toStdString()});
    QByteArray out;
    bool reopened = false;
    // Up to 3000 ms for the reopen, its traces captured.
    out = stdout_of([&] {
        reopened =
            QTest::qWaitFor([&] { return rig.window.form().bt_com_open->text() == QLatin1String("Close"); }, 3000);
    });
    QVERIFY2(reopened, out.constData());
    // The reopen uses 115200, the rate the port had, not the 4800 now in cb_baud.
    QVERIFY2(out.contains("Reopen uart\n[td_dll] td_uart_open: " + link.toUtf8() + ", 115200\r\nuart_open ok.\n"),
             out.constData());
    // The new simulator got the distance query: reopening reads the unit too.
    QVERIFY(back.wait_for_log(std::string("RX ") + kDistQuery, 5000));
    // The title loses its waiting suffix.
    QCOMPARE(rig.window.windowTitle(), QString(kTitle));
    for (QWidget *group : controls_of(rig.window)) QVERIFY(group->isEnabled());
    QVERIFY(!rig.window.port_watch().waiting());
    QVERIFY(rig.window.form().bt_com_open->isChecked());
    // The notice that the port was gone goes with its return.
    QVERIFY(quiet_wait([&] { return notice_of(rig.window) == nullptr; }, 2000));
    // Closed quietly before the rig goes.
    stdout_of([&] { rig.window.form().bt_com_open->click(); });
#endif
}

void SedrakeTest::wait_ends_data() {
    QTest::addColumn<QString>("how");
    // "open" presses Open on the missing link, "typed" deletes a character of the name, "picked"
    // and "same" choose another entry or the awaited one from the list.
    QTest::newRow("Open pressed") << "open";
    QTest::newRow("another port typed") << "typed";
    QTest::newRow("another port picked") << "picked";
    QTest::newRow("the same port picked") << "same";
}

// The operator takes over: pressing Open or choosing another port ends the
// wait; choosing the awaited port again does not.
void SedrakeTest::wait_ends() {
#if defined(_WIN32)
    QSKIP("the Wine simulators outlive the test: none can be stopped under it");
#else
    QFETCH(QString, how);
    LinkedRig linked;
    Rig &rig = linked.rig;
    QVERIFY(rig.open());
    rig.sim.stop();
    QVERIFY(quiet_wait([&] { return rig.window.port_watch().waiting(); }, 2000));
    QComboBox *com = rig.window.form().cb_com;
    if (how == QLatin1String("open")) {
        // Open on the link, which is still missing, fails with a box; the wait ends anyway.
        const Outcome outcome = act([&] { rig.window.form().bt_com_open->click(); });
        QCOMPARE(outcome.boxes, QStringList{"warning: can't open uart: " + linked.link});
    } else if (how == QLatin1String("typed")) {
        QApplication::setActiveWindow(&rig.window);
        com->lineEdit()->setFocus();
        // Backspace removes the last character, so cb_com no longer names the awaited link.
        QTest::keyClick(com->lineEdit(), Qt::Key_Backspace);
    } else {
        // The row's entry is added to the list and made current.
        com->addItem(how == QLatin1String("same") ? linked.link : QStringLiteral("/dev/pts/other"));
        com->setCurrentIndex(com->count() - 1);
        // setCurrentIndex alone does not emit activated, the signal of a choice by the operator,
        // so it is emitted by hand.
        emit com->activated(com->count() - 1);
    }
    // Only picking the awaited link again keeps the wait.
    const bool still = how == QLatin1String("same");
    QCOMPARE(rig.window.port_watch().waiting(), still);
    QCOMPARE(rig.window.windowTitle(), still ? QString(kTitle) + " - waiting for " + linked.link : QString(kTitle));
    // The gone notice may still be up; it is accepted if so.
    if (QMessageBox *notice = notice_of(rig.window)) notice->accept();
#endif
}

void SedrakeTest::traffic_lines_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reply");  // the RX bytes; empty for none
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<QStringList>("tool");  // the tool's own lines
    // The tool's traces for a read with "5" typed: the value, the read, and with an answer "read
    // dist: 8".
    const QStringList answered{"5", "rc dist r", "read dist: 8"};
    const QStringList unanswered{"5", "rc dist r"};
    // The reply as the traffic window shows it, hex then text; the damaged row differs from the
    // answered one in its last byte.
    QTest::newRow("answered") << ""
                              << "55 A5 03 03 08 08  |U.....|"
                              << "answered" << answered;
    QTest::newRow("no answer") << "--no-answer"
                               << ""
                               << "no answer" << unanswered;
    QTest::newRow("damaged") << "--bad-checksum"
                             << "55 A5 03 03 08 09  |U.....|"
                             << "damaged answer" << unanswered;
}

// One distance read, as the traffic window lists it: the tool's trace lines,
// the request and reply in hex with their text, the library's lines and the
// verdict.
void SedrakeTest::traffic_lines() {
    QFETCH(QString, fault);
    QFETCH(QString, reply);
    QFETCH(QString, verdict);
    QFETCH(QStringList, tool);
    // No fault gives the simulator no options; a fault is its only one.
    Rig rig(fault.isEmpty() ? std::vector<std::string>{} : std::vector<std::string>{fault.toStdString()});
    QVERIFY(rig.open());
#if defined(_WIN32)
    // Under Wine the answering simulator has served the tests before: its distance back to 8.
    if (fault.isEmpty()) stdout_of([&] { TANDOR_EXPORT(rig.library, rc_dist_set)(8); });
#endif
    // Cleared so only the read's lines are checked, not the open's.
    rig.window.traffic_log().clear();
    rig.window.form().cb_dist->setCurrentText(QStringLiteral("5"));
    const Outcome outcome = act([&] { rig.window.form().bt_dist_r->click(); });
    // The time column is dropped so lines compare as text.
    const QStringList lines = untimed(rig.window.traffic_log().lines());
    QStringList tool_lines;
    for (const QString &line : lines) {
        // "trace   " is 8 characters; only trace lines whose rest is an expected tool line are
        // kept, leaving out library traces such as "trace   rc_dist_get".
        if (line.startsWith(QLatin1String("trace   ")) && tool.contains(line.mid(8))) tool_lines << line.mid(8);
    }
    // The tool's lines come in the expected order, none missing.
    QCOMPARE(tool_lines, tool);
    // Each line in the window is one of the log's.
    QCOMPARE(rig.window.traffic_window()->view()->toPlainText().split(QLatin1Char('\n')),
             rig.window.traffic_log().lines());
    // Without the three exports the library could not report the bytes, so they are checked before
    // the TX line is looked for.
    QVERIFY(traffic_hooks_in(rig.library));
    // The request in hex followed by its text column, after a type column 8 characters wide.
    const QString request = QStringLiteral("TX      55 5A 02 03 B4  |UZ...|");
    QVERIFY2(lines.contains(request), qPrintable(lines.join('\n')));
    QVERIFY2(lines.contains(QStringLiteral("trace   rc_dist_get")), qPrintable(lines.join('\n')));
    if (!reply.isEmpty()) {
        QStringList received;
        for (const QString &line : lines) {
            // An RX line keeps what follows its 8-character type column: the bytes and their text.
            if (line.startsWith(QLatin1String("RX "))) received << line.mid(8);
        }
        // The reply may come in more than one chunk: their bytes together.
        QCOMPARE(received.size() == 1 ? received.first() : QString(), reply);
    }
    // Exactly one verdict line, with the row's verdict.
    QCOMPARE(lines.filter(QStringLiteral("verdict ")), QStringList{"verdict " + verdict});
    // The verdict comes after the request.
    QVERIFY(lines.indexOf(request) < lines.indexOf("verdict " + verdict));
}

// Ctrl+T and the context menu's action show and hide the one traffic window.
void SedrakeTest::traffic_window_toggle() {
    Sedrake &w = *window_;
    // Shortcuts reach only the active window.
    QApplication::setActiveWindow(&w);
    TrafficWindow *traffic = w.traffic_window();
    QVERIFY(!traffic->isVisible());
    // The action is one of the window's own, which the ActionsContextMenu policy shows as its
    // context menu.
    QVERIFY(w.actions().contains(w.traffic_action()));
    QCOMPARE(w.contextMenuPolicy(), Qt::ActionsContextMenu);
    QCOMPARE(w.traffic_action()->shortcut(), QKeySequence(QStringLiteral("Ctrl+T")));
    // Ctrl+T shows the traffic window as a window of its own and checks the action.
    QTest::keyClick(&w, Qt::Key_T, Qt::ControlModifier);
    QVERIFY(traffic->isVisible());
    QVERIFY(traffic->isWindow());
    QVERIFY(w.traffic_action()->isChecked());
    // A second Ctrl+T hides it.
    QTest::keyClick(&w, Qt::Key_T, Qt::ControlModifier);
    QVERIFY(!traffic->isVisible());
    w.traffic_action()->trigger();
    QVERIFY(traffic->isVisible());
    traffic->close();  // by its title bar
    QVERIFY(!w.traffic_action()->isChecked());
    // Showing the traffic window does not change the main window's size.
    QCOMPARE(w.size(), QSize(806, 509));  // the form stays as it is
}

void SedrakeTest::traffic_save_copy_clear() {
    Sedrake &w = *window_;
    TrafficLog &log = w.traffic_log();
    log.clear();
    // A distance request added by hand, so the log's content is known without a port.
    const uint8_t request[] = {0x55, 0x5A, 0x02, 0x03, 0xB4};
    log.add_chunk(TD_DIRECTION_TX, request, sizeof request);
    // The trailing CR LF does not appear in the log line.
    log.add_trace("rc_dist_get\r\n");
    const QStringList lines = log.lines();
    // The parentheses keep the braced list one argument of the macro.
    QCOMPARE(untimed(lines), (QStringList{"TX      55 5A 02 03 B4  |UZ...|", "trace   rc_dist_get"}));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("traffic.txt"));
    QString reason;
    // Saving writes the log's lines as they are, time column included.
    QVERIFY(w.traffic_window()->save_to(path, &reason));
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(saved.readAll());
#if defined(_WIN32)
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));  // a text file there ends its lines in CR LF
#endif
    // The file holds every line followed by a newline, the last one included.
    QCOMPARE(text, lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    // A folder that does not exist makes the save fail, with a reason given.
    QVERIFY(!w.traffic_window()->save_to(dir.filePath(QStringLiteral("no-such-folder/traffic.txt")), &reason));
    QVERIFY(!reason.isEmpty());

    w.traffic_window()->copy();
    // The clipboard gets the lines without a newline after the last one, unlike the file.
    QCOMPARE(QApplication::clipboard()->text(), lines.join(QLatin1Char('\n')));

    // The clear button is found by its object name.
    w.traffic_window()->findChild<QPushButton *>(QStringLiteral("traffic_clear"))->click();
    QCOMPARE(log.size(), 0);
    QCOMPARE(w.traffic_window()->view()->toPlainText(), QString());
}

// A long session keeps the newest lines only, in the log and in the window.
void SedrakeTest::traffic_bounded() {
    Sedrake &w = *window_;
    TrafficLog &log = w.traffic_log();
    log.clear();
    // Ten lines more than the capacity, numbered from 0.
    for (int i = 0; i < TrafficLog::kCapacity + 10; ++i) log.add_trace(QByteArray::number(i));
    QCOMPARE(log.size(), TrafficLog::kCapacity);
    // The oldest ten, 0 to 9, were dropped, so the first line left is the trace of 10.
    QCOMPARE(untimed(log.lines()).first(), QStringLiteral("trace   10"));
    // The view drops its old blocks as well, one block per line.
    QCOMPARE(w.traffic_window()->view()->blockCount(), TrafficLog::kCapacity);
    log.clear();
}

void SedrakeTest::tab_order_data() {
    QTest::addColumn<QString>("next");
    // The focus order; each row starts on one entry and expects the next, the final cb_com closing
    // the circle.
    const char *const order[] = {"cb_com",          "cb_baud",          "bt_com_open", "cb_dist",
                                 "bt_dist_r",       "bt_dist_w",        "cb_lot",      "bt_lot_r",
                                 "bt_lot_w",        "cb_lux",           "bt_lux_r",    "bt_lux_w",
                                 "bt_save_setting", "bt_clear_setting", "bt_light_on", "bt_light_off",
                                 "bt_sensor_on",    "bt_sensor_off",    "cb_com"};
    // 19 names make 18 rows, each tagged with where the focus starts.
    for (size_t i = 0; i + 1 < std::size(order); ++i) QTest::newRow(order[i]) << order[i + 1];
}

// Row by row with the port open; the disabled flash and "ls" buttons are
// passed over, and the last switch leads back to the port.
void SedrakeTest::tab_order() {
    QFETCH(QString, next);
    // Built on the first row and kept by init() for the following rows.
    if (!tabbing_) {
        tabbing_ = std::make_unique<Rig>();
        QVERIFY(tabbing_->open());
    }
    Sedrake &w = tabbing_->window;
    QApplication::setActiveWindow(&w);
    // The row's tag names the widget the focus starts on.
    w.findChild<QWidget *>(QLatin1String(QTest::currentDataTag()))->setFocus(Qt::TabFocusReason);
    // Tab goes to the focused widget, which for a combo box is its line edit.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget *focused = QApplication::focusWidget();
    // A focused line edit inside a combo box stands for the combo box.
    if (qobject_cast<QLineEdit *>(focused) && qobject_cast<QComboBox *>(focused->parentWidget()))
        focused = focused->parentWidget();
    QVERIFY(focused);
    QCOMPARE(focused->objectName(), next);
}

void SedrakeTest::tooltips_data() {
    QTest::addColumn<QString>("tip");
    // The setting boxes give their ranges, the same ones the out-of-range boxes name.
    QTest::newRow("cb_dist") << "0 to 255";
    QTest::newRow("cb_lot") << "0 to 65535";
    QTest::newRow("cb_lux") << "0 to 65535";
    // The flash buttons explain why they are not available.
    const char *const text_command =
        "Not available: flashing is an AT text command for lamps on the network, by area, group and number, which "
        "this tool does not address";
    QTest::newRow("bt_flash_on") << text_command;
    QTest::newRow("bt_flash_off") << text_command;
    QTest::newRow("pushButton_13") << "Not available: this tool has no command behind this button";
    QTest::newRow("pushButton_12") << "Not available: this tool has no command behind this button";
}

void SedrakeTest::tooltips() {
    QFETCH(QString, tip);
    QCOMPARE(window_->findChild<QWidget *>(QLatin1String(QTest::currentDataTag()))->toolTip(), tip);
}

// At twice the scale the window is twice as large and the logo is the
// picture drawn at that size, not the small one enlarged; the icon has its
// large size too. The picture stays
// in the tests' output folder (a temporary one when none is set).
void SedrakeTest::high_dpi() {
#if defined(_WIN32)
    QSKIP("the screenshot helper is built for Linux only");
#else
    QTemporaryDir temporary;
    // SEDRAKE_TEST_OUTPUT keeps the picture for looking at later; otherwise it goes with the
    // temporary folder.
    const QString folder = qEnvironmentVariableIsSet("SEDRAKE_TEST_OUTPUT")
                               ? qEnvironmentVariable("SEDRAKE_TEST_OUTPUT")
                               : temporary.path();
    QVERIFY(QDir().mkpath(folder));
    const QString picture = folder + QStringLiteral("/sedrake@2x.png");
    // A picture left by an earlier run is removed, so only a new one can pass.
    QFile::remove(picture);
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Scale factor 2 for the helper alone; the test itself keeps scale 1.
    environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    process.setProcessEnvironment(environment);
    // The helper's errors pass through to the test's stderr; its standard output is dropped.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    // The screenshot helper renders the window to the picture named as its one argument.
    process.start(program_dir() + QStringLiteral("/sedrake_screenshot"), {picture});
    // Up to 60 s, since the helper starts its own simulator and opens the port.
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);
    QImage shot(picture);
    // Twice 806 by 509, the window's size at scale 1.
    QCOMPARE(shot.size(), QSize(2 * 806, 2 * 509));
    // The large logo picture from the install, converted to the shot's format so the two images
    // compare pixel by pixel.
    const QImage logo = QImage(installed_image_path(QStringLiteral("veltora@2x.png"))).convertToFormat(shot.format());
    QCOMPARE(logo.size(), QSize(2 * 321, 2 * 111));
    // The logo's area in the shot, at twice its place in the form (460, 30), must equal the large
    // picture exactly; the small logo enlarged would differ.
    QCOMPARE(shot.copy(QRect(QPoint(2 * 460, 2 * 30), logo.size())), logo);
    // The icon comes in both sizes, for the system to pick from.
    QCOMPARE(window_->windowIcon().availableSizes(), (QList<QSize>{QSize(64, 64), QSize(128, 128)}));
#endif
}

void SedrakeTest::library_missing_export() {
    // The library opened directly from its installed path.
    TandorLibrary library(installed_library_path());
    using Export = int (*)(void);
    Export found = nullptr;
    const QByteArray err = stdout_of([&] {
        // stderr is pointed at stdout during the lookup, so the library's complaint is captured;
        // the saved copy puts stderr back after.
        const int saved = dup(2);
        dup2(1, 2);
        found = library.get<Export>("rc_no_such_export");
        dup2(saved, 2);
        close(saved);
    });
    QVERIFY(!found);
    // One line naming the missing export.
    QCOMPARE(err, QByteArray("Tandor library has no export rc_no_such_export\n"));
    // A real export still resolves through the same handle.
    QVERIFY(TANDOR_EXPORT(library, td_dll_test));
}

void SedrakeTest::library_not_found() {
    QTemporaryDir dir;
    // A path in an empty temporary folder, where nothing can be loaded.
    const QString path = dir.filePath(QStringLiteral("lib/Tandor"));
    try {
        TandorLibrary library(path);
        // Reached only when the constructor did not throw.
        QFAIL("loaded a library that does not exist");
    } catch (const std::runtime_error &error) {
        // The message starts with the path; the system's reason after it is not fixed.
        QVERIFY2(QString::fromUtf8(error.what()).startsWith("cannot load " + path + ": "), error.what());
    }
}

// Started from the build's program folder, where the library's relative path
// leads to the library, a copy elsewhere still looks only relative to itself,
// and ends before showing anything.
void SedrakeTest::program_without_library() {
    QTemporaryDir dir;
#if defined(_WIN32)
    const QString name = QStringLiteral("Sedrake.exe");
#else
    const QString name = QStringLiteral("Sedrake");
#endif
    const QString program = dir.filePath(name);
    // A copy of the built program in a fresh folder with no library beside it.
    QVERIFY(QFile::copy(program_dir() + QLatin1Char('/') + name, program));
    QProcess process;
    // The working directory is the build folder, where the library would be found if the program
    // looked relative to it.
    process.setWorkingDirectory(program_dir());
    process.start(program, QStringList());
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // Exit code 1, with no crash.
    QCOMPARE(process.exitCode(), 1);
    // Windows ends the line in CR LF.
    const QString err = QString::fromLocal8Bit(process.readAllStandardError()).remove(QLatin1Char('\r'));
    // The path the copy tried is its own folder joined with the relative library path the build
    // defines.
    QVERIFY2(err.contains("Sedrake: cannot load " + dir.filePath(QStringLiteral(SEDRAKE_LIBRARY_FROM_PROGRAM)) +
                          ": no such file\n"),
             qPrintable(err));
}

void SedrakeTest::command_line_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("platform");  // QT_QPA_PLATFORM; "xcb" with DISPLAY unset
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("on_stdout");
    QTest::addColumn<QString>("begins");
    // An unknown platform for help and version: a pass shows they are answered before any platform
    // is loaded.
    QTest::newRow("--help") << QStringList{"--help"} << "no-such-platform" << 0 << true
                            << "Usage: Sedrake [Qt options]\n";
    QTest::newRow("-h") << QStringList{"-h"} << "no-such-platform" << 0 << true << "Usage: Sedrake [Qt options]\n";
    QTest::newRow("--version") << QStringList{"--version"} << "no-such-platform" << 0 << true << "Sedrake ";
    // An unknown option ends with status 2, the usage after the complaint on stderr.
    QTest::newRow("unknown option") << QStringList{"--bogus"} << "offscreen" << 2 << false
                                    << "Sedrake: unknown option --bogus\nUsage: Sedrake [Qt options]\n";
#if !defined(_WIN32)
    // With xcb and no display the program ends with status 3 and its own message, Qt's reason
    // following.
    QTest::newRow("no display") << QStringList() << "xcb" << 3 << false
                                << "Sedrake: no display to show the window on (DISPLAY is not set); Qt says: ";
#endif
}

// Answered as a command-line program answers: help and version on standard
// output, without a window or a display; a wrong option and a missing
// display in words on standard error, each with a status of its own.
void SedrakeTest::command_line() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, platform);
    QFETCH(int, status);
    QFETCH(bool, on_stdout);
    QFETCH(QString, begins);
#if defined(_WIN32)
    const QString name = QStringLiteral("Sedrake.exe");
#else
    const QString name = QStringLiteral("Sedrake");
#endif
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    // Both display variables are removed, so no row can reach a desktop.
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    process.setProcessEnvironment(environment);
    process.start(program_dir() + QLatin1Char('/') + name, arguments);
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), status);
    // CR characters are removed so Windows output compares like Unix output.
    const QString out = QString::fromLocal8Bit(process.readAllStandardOutput()).remove(QLatin1Char('\r'));
    const QString err = QString::fromLocal8Bit(process.readAllStandardError()).remove(QLatin1Char('\r'));
    const QString said = on_stdout ? out : err;
    // Qt may warn first: the program's own words end what it says.
    QVERIFY2(said.startsWith(begins) || said.contains(QLatin1Char('\n') + begins), qPrintable(said));
    // Whatever is said ends in a newline.
    QVERIFY(said.endsWith(QLatin1Char('\n')));
    if (begins.contains(QLatin1String("Usage"))) {
        // The context menu's actions and the keys that open it.
        for (const char *line : {"right click, or Menu, Shift+F10 wherever the focus is",
                                 "  Ctrl+T  the traffic window", "  F5      read all settings into their boxes",
                                 "  Ctrl+S  save the unit's settings to a file", "  Ctrl+O  apply a settings file"})
            QVERIFY2(said.contains(QLatin1String(line)), line);
    }
}

// The whole name is the tooltip; the box leaves out the middle, so both
// ends stay in view.
void SedrakeTest::long_port_name() {
    Sedrake &w = *window_;
    // A name long enough to need eliding in the box.
    const QString name = QStringLiteral("/tmp/site-7/building-5/w/lampA");
    w.form().cb_com->setCurrentText(name);
    QCOMPARE(w.form().cb_com->toolTip(), name);
    const QFontMetrics metrics = w.form().cb_com->lineEdit()->fontMetrics();
    // Elided to half its own width: the result keeps "/tm" at the start, "lampA" at the end and an
    // ellipsis (U+2026) between.
    const QString shown = elided_port_name(metrics, name, metrics.horizontalAdvance(name) / 2);
    QVERIFY2(shown.startsWith(QLatin1String("/tm")) && shown.endsWith(QLatin1String("lampA")) &&
                 shown.contains(QChar(0x2026)),
             qPrintable(shown));
    // A short name fits in 200 pixels and comes back unchanged.
    QCOMPARE(elided_port_name(metrics, QStringLiteral("COM5"), 200), QStringLiteral("COM5"));
    QCOMPARE(w.form().cb_com->currentText(), name);  // what the handlers read stays whole
}

// In the context menu beside "Traffic window", with their keys; they need
// the open port.
void SedrakeTest::settings_actions() {
    Rig rig;
    Sedrake &w = rig.window;
    const QList<QAction *> actions = w.actions();
    // The traffic action comes first in the context menu, the three settings actions after it in
    // this order.
    QCOMPARE(actions.indexOf(w.traffic_action()), 0);
    QCOMPARE(actions.mid(1), (QList<QAction *>{w.read_all_action(), w.save_file_action(), w.apply_file_action()}));
    QCOMPARE(w.read_all_action()->text(), QStringLiteral("Read all"));
    QCOMPARE(w.save_file_action()->text(), QStringLiteral("Save settings to file..."));
    QCOMPARE(w.apply_file_action()->text(), QStringLiteral("Apply settings file..."));
    QCOMPARE(w.read_all_action()->shortcut(), QKeySequence(Qt::Key_F5));
    QCOMPARE(w.save_file_action()->shortcut(), QKeySequence(QStringLiteral("Ctrl+S")));
    QCOMPARE(w.apply_file_action()->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));
    // The three settings actions need the open port; the traffic action works without one and is
    // left out.
    for (QAction *action : actions.mid(1)) QVERIFY(!action->isEnabled());
    QVERIFY(rig.open());
    for (QAction *action : actions.mid(1)) QVERIFY(action->isEnabled());
    stdout_of([&] { w.form().bt_com_open->click(); });
    for (QAction *action : actions.mid(1)) QVERIFY(!action->isEnabled());
    QCOMPARE(w.size(), QSize(806, 509));
}

// F5 reads the three settings into their boxes and the saved flag into the
// title; the traffic window shows the exchanges.
void SedrakeTest::read_all() {
    Rig rig;
    Sedrake &w = rig.window;
    QVERIFY(rig.open());
    // The unit's current values read straight from the library, to compare with what F5 puts in
    // the boxes.
    int values[3] = {};
    int saved = 0;
    stdout_of([&] {
        TANDOR_EXPORT(rig.library, rc_dist_get_ex)(&values[0]);
        TANDOR_EXPORT(rig.library, rc_lot_get_ex)(&values[1]);
        TANDOR_EXPORT(rig.library, rc_lux_get_ex)(&values[2]);
        TANDOR_EXPORT(rig.library, rc_cfg_save_get_ex)(&saved);
    });
    // Cleared so the check below finds the F5 exchange in the log.
    w.traffic_log().clear();
    const int mark = rig.mark();
    QApplication::setActiveWindow(&w);
    // F5 reaches the window's shortcut because the window is active.
    const Outcome outcome = act([&] { QTest::keyClick(&w, Qt::Key_F5); });
    QVERIFY(outcome.boxes.isEmpty());
    QComboBox *const boxes[] = {w.form().cb_dist, w.form().cb_lot, w.form().cb_lux};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(boxes[i]->currentText(), QString::number(values[i]));
        // Each box is marked as read from the unit.
        QVERIFY(!Sedrake::unread(boxes[i]));
    }
    // The title follows the saved flag read above.
    QCOMPARE(w.windowTitle(), QString::fromLatin1("Veltora Radar Setting Tool_V1.2 - settings ") +
                                  (saved == 1 ? "saved in the unit" : "not saved in the unit"));
    // The three reads in order, then the saved-flag query, whose frame equals kSentinel;
    // frames_since drops only the trailing one of its own call.
    QCOMPARE(rig.frames_since(mark), (QStringList{kDistQuery, "55 5A 02 05 B6", "55 5A 02 07 B8", "55 5A 02 09 BA"}));
    // The lot request is in the traffic log too.
    QVERIFY(untimed(w.traffic_log().lines()).contains(QStringLiteral("TX      55 5A 02 05 B6  |UZ...|")));
}

// As dump writes it: the unit's settings and saved flag, the port named.
void SedrakeTest::save_settings() {
    Rig rig;
    Sedrake &w = rig.window;
    QVERIFY(rig.open());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("unit.profile"));
    bool saved_ok = false;
    // save_settings_to writes the file and reports in an information box, accepted by act().
    const Outcome outcome = act([&] { saved_ok = w.save_settings_to(path); });
    // The box names the port and the path in the platform's separators.
    QCOMPARE(outcome.boxes, QStringList{"Save settings to file: The settings of the unit on " + rig.port() +
                                        " are saved to " + QDir::toNativeSeparators(path)});
    QCOMPARE(outcome.icons, QList<QMessageBox::Icon>{QMessageBox::Information});
    QVERIFY(saved_ok);
    // long values, the element type format_profile takes here.
    std::array<long, 3> values{};
    int saved = 0;
    stdout_of([&] {
        // The three getters are held as one pointer type, that of rc_dist_get_ex, so they can be
        // called in a loop.
        const decltype(&::rc_dist_get_ex) getters[] = {TANDOR_EXPORT(rig.library, rc_dist_get_ex),
                                                       TANDOR_EXPORT(rig.library, rc_lot_get_ex),
                                                       TANDOR_EXPORT(rig.library, rc_lux_get_ex)};
        for (int i = 0; i < 3; ++i) {
            int value = 0;
            getters[i](&value);
            values[i] = value;
        }
        TANDOR_EXPORT(rig.library, rc_cfg_save_get_ex)(&saved);
    });
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The file must match byte for byte what format_profile makes of the values, flag and port
    // read after the save.
    QCOMPARE(file.readAll().toStdString(), tandorctl::format_profile(values, saved == 1, rig.port().toStdString()));
    // The details give the values and the saved state in that order.
    QCOMPARE(outcome.details, QStringList{QStringLiteral("dist %1, lot %2, lux %3, %4")
                                              .arg(values[0])
                                              .arg(values[1])
                                              .arg(values[2])
                                              .arg(saved == 1 ? "saved in the unit" : "not saved in the unit")});
    // Saving also read the settings into the boxes.
    QCOMPARE(w.form().cb_lot->currentText(), QString::number(values[1]));
}

void SedrakeTest::apply_settings_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("box");  // "title: text", with %port and %file
    QTest::addColumn<QString>("details");
    QTest::addColumn<QStringList>("shown");  // cb_dist, cb_lot, cb_lux afterwards; "" not compared
    QTest::addColumn<QString>("unread");     // the box still marked as not read from the unit
    // A full profile: the header line, the three settings and the save request.
    const QString all = QStringLiteral("format = tandor-profile 1\ndist = 5\nlot = 600\nlux = 1500\nsave = yes\n");
    QTest::newRow("applied") << "" << all
                             << "Apply settings file: %file applied to %port: dist 5, lot 600, lux 1500, saved"
                             << "dist 5: written and read back\nlot 600: written and read back\n"
                                "lux 1500: written and read back\nsave: saved (the saved flag reads 1)"
                             << QStringList{"5", "600", "1500"} << "";
    // With --misstore lux=1499 the simulator keeps 1499 when 1500 is written, so the lux read-back
    // differs and the apply stops before the save.
    QTest::newRow("misstored") << "--misstore lux=1499" << all
                               << "Apply settings file: %file stopped on %port: lux: sent 1500, read back 1499"
                               << "dist 5: written and read back\nlot 600: written and read back\n"
                                  "lux 1500: read back differently: sent 1500, read 1499\n"
                                  "save: not sent (apply stopped at the first failure)"
                               << QStringList{"5", "600", "1499"} << "";
    // Only lot is in the file: cb_dist stays as read at the open, and cb_lux, never read, is the
    // one box still marked unread.
    QTest::newRow("part") << ""
                          << "format = tandor-profile 1\nlot = 60\n"
                          << "Apply settings file: %file applied to %port: lot 60"
                          << "dist: not in the file, left as it is\nlot 60: written and read back\n"
                             "lux: not in the file, left as it is\nsave: no (the file does not ask for it)"
                          << QStringList{"", "60", ""} << "cb_lux";
}

// Each setting written and read back, saved as the file says, as tandorctl
// apply does it; one box tells what became of each.
void SedrakeTest::apply_settings() {
    QFETCH(QString, fault);
    QFETCH(QString, profile);
    QFETCH(QString, box);
    QFETCH(QString, details);
    QFETCH(QStringList, shown);
    QFETCH(QString, unread);
    std::vector<std::string> options;
    // The fault text is split at blanks into simulator options; an empty fault gives none.
    for (const QString &option : fault.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        options.push_back(option.toStdString());
    Rig rig(options);
    Sedrake &w = rig.window;
    QVERIFY(rig.open());
    QTemporaryDir dir;
    // The file name the rows' %file stands for.
    const QString path = dir.filePath(QStringLiteral("floor2.profile"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(profile.toUtf8());
    file.close();
    const int mark = rig.mark();
    const Outcome outcome = act([&] { w.apply_settings_from(path); });
    // %file becomes the file's name only, %port the simulator's port.
    QCOMPARE(outcome.boxes, QStringList{QString(box).replace("%file", "floor2.profile").replace("%port", rig.port())});
    QCOMPARE(outcome.details, QStringList{details});
    // An information icon when all was applied, a warning when the simulator misstores.
    QCOMPARE(outcome.icons,
             QList<QMessageBox::Icon>{fault.isEmpty() ? QMessageBox::Information : QMessageBox::Warning});
    QComboBox *const boxes[] = {w.form().cb_dist, w.form().cb_lot, w.form().cb_lux};
    for (int i = 0; i < 3; ++i) {
        // An empty expected text means that box is not compared.
        if (!shown[i].isEmpty()) QCOMPARE(boxes[i]->currentText(), shown[i]);
        // Only the box the row names is still unread; every other must be marked read.
        QCOMPARE(Sedrake::unread(boxes[i]), boxes[i]->objectName() == unread);
    }
    // Something reached the wire after the mark: the writes and their reads.
    QVERIFY(!rig.frames_since(mark).isEmpty());
}

void SedrakeTest::settings_file_refused_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("content");  // written to the file; "link" or "folder" makes one of those
    QTest::addColumn<QString>("box");      // %file: the file's path
    QTest::addColumn<QString>("details");
    // The box names the file and the line (":2") of the bad setting.
    QTest::newRow("out of range") << "apply"
                                  << "format = tandor-profile 1\ndist = 300\n"
                                  << "warning: %file:2: dist 300 is out of range (0 to 255)"
                                  << "Nothing was sent.";
    QTest::newRow("not a profile") << "apply"
                                   << "dist = 5\n"
                                   << "warning: %file:1: the profile must begin with 'format = tandor-profile 1'"
                                   << "Nothing was sent.";
    // No content: the file is not made at all.
    QTest::newRow("missing") << "apply"
                             << ""
                             << "warning: cannot read profile %file: No such file or directory"
                             << "Nothing was sent.";
#if !defined(_WIN32)
    // Saving through a link is refused, and the link's target must not come to exist.
    QTest::newRow("save to a link") << "save"
                                    << "link"
                                    << "warning: can't save %file"
                                    << "it is a link; choose the file itself";
#endif
    QTest::newRow("save to a folder") << "save"
                                      << "folder"
                                      << "warning: can't save %file"
                                      << "it is not a plain file (a folder, a device or a pipe)";
    // Refused by what stands under the name, before anything is opened: a
    // FIFO would hold the window until someone writes to it.
    const char *const not_plain =
        "warning: cannot read profile %file: it is not a plain file (a folder, a device or a pipe)";
    QTest::newRow("apply a folder") << "apply"
                                    << "folder" << not_plain << "Nothing was sent.";
#if !defined(_WIN32)
    QTest::newRow("apply a FIFO") << "apply"
                                  << "fifo" << not_plain << "Nothing was sent.";
    QTest::newRow("apply a device") << "apply"
                                    << "device" << not_plain << "Nothing was sent.";
#endif
}

// A file that does not read, or a place that is no plain file: the reason,
// and nothing on the wire.
void SedrakeTest::settings_file_refused() {
    QFETCH(QString, action);
    QFETCH(QString, content);
    QFETCH(QString, box);
    QFETCH(QString, details);
    Rig rig;
    Sedrake &w = rig.window;
    QVERIFY(rig.open());
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("unit.profile"));
    // /dev/zero is a device that exists and is no plain file.
    if (content == QLatin1String("device")) {
        path = QStringLiteral("/dev/zero");
    } else if (content == QLatin1String("fifo")) {
#if !defined(_WIN32)
        // A FIFO at the profile's path, readable and writable by the owner only.
        QCOMPARE(mkfifo(path.toLocal8Bit().constData(), 0600), 0);
#endif
    } else if (content == QLatin1String("link")) {
        // A link to a file that does not exist.
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("elsewhere")), path));
    } else if (content == QLatin1String("folder")) {
        // A folder under the profile's name.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("unit.profile")));
    } else if (!content.isEmpty()) {
        // Any other content is written to a plain file.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content.toUtf8());
    }
    const int mark = rig.mark();
    const Outcome outcome = act([&] {
        // Both actions must return false; a failing QVERIFY records the failure and returns from
        // the lambda.
        if (action == QLatin1String("save"))
            QVERIFY(!w.save_settings_to(path));
        else
            QVERIFY(!w.apply_settings_from(path));
    });
    // %file becomes the full path in native separators.
    QCOMPARE(outcome.boxes, QStringList{QString(box).replace("%file", QDir::toNativeSeparators(path))});
    QCOMPARE(outcome.details, QStringList{details});
    // Nothing was sent.
    QCOMPARE(rig.frames_since(mark), QStringList());
    // The save did not create the link's target through the link.
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("elsewhere"))));
}

void SedrakeTest::port_present_data() {
    QTest::addColumn<QString>("name");  // "%sim": the answering simulator's port
    QTest::addColumn<bool>("present");
    QTest::newRow("the simulator's") << "%sim" << true;
#if defined(_WIN32)
    // Not registered with Wine: an open tells.
    QTest::newRow("no such COM port") << "COM30" << false;
#else
    QTest::newRow("no such path") << "/dev/pts/no-such-terminal" << false;
#endif
}

// Looked at quietly, without the system's port list where it lists nothing.
void SedrakeTest::port_present() {
    QFETCH(QString, name);
    QFETCH(bool, present);
    SimulatorProcess sim;
    // replace() works on the fetched copy of the name.
    name.replace(QLatin1String("%sim"), QString::fromStdString(sim.port_path()));
    // The free function, not the slot of the same name.
    QCOMPARE(::port_present(name), present);
}

void SedrakeTest::place_beside_data() {
    QTest::addColumn<QRect>("main");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QRect>("frame");
    // Main 806 wide at x 0: the window goes 8 pixels to its right, at x 814, same top.
    QTest::newRow("right") << QRect(0, 0, 806, 540) << QSize(720, 540) << QRect(0, 0, 1920, 1080)
                           << QRect(814, 0, 720, 540);
    // Main at x 1100 leaves 1920 - 1906 = 14 pixels on the right; the window goes left, at 1100 -
    // 8 - 720 = 372.
    QTest::newRow("left") << QRect(1100, 100, 806, 540) << QSize(720, 540) << QRect(0, 0, 1920, 1080)
                          << QRect(372, 100, 720, 540);
    // At y 700 the window would pass the screen's bottom; y becomes 1080 - 540 = 540.
    QTest::newRow("kept on screen") << QRect(0, 700, 806, 540) << QSize(720, 540) << QRect(0, 0, 1920, 1080)
                                    << QRect(814, 540, 720, 540);
    // No room beside: on the wider side, clear of the port controls.
    QTest::newRow("no room, clear of the controls")
        << QRect(0, 0, 806, 540) << QSize(720, 540) << QRect(0, 0, 1280, 1024) << QRect(560, 0, 720, 540);
    // At 1024 wide the window at x 304 would cover the controls (x 10 to 441), so it goes below
    // them: y = 40 + 131 + 8 = 179.
    QTest::newRow("small screen, below the controls")
        << QRect(0, 0, 806, 540) << QSize(720, 540) << QRect(0, 0, 1024, 768) << QRect(304, 179, 720, 540);
    // At 800 by 600 the width 720 fits only from x 0, and the height is cut to 600 - 179 = 421.
    QTest::newRow("tiny screen, shorter")
        << QRect(0, 0, 806, 540) << QSize(720, 540) << QRect(0, 0, 800, 600) << QRect(0, 179, 720, 421);
}

// The port controls where the form has them, below a 25-pixel title bar.
void SedrakeTest::place_beside() {
    QFETCH(QRect, main);
    QFETCH(QSize, size);
    QFETCH(QRect, screen);
    QFETCH(QRect, frame);
    // 40 is the form's 15 plus the 25-pixel title bar.
    const QRect port_controls = QRect(10, 40, 431, 131).translated(main.topLeft());
    // The free function, again not the slot.
    const QRect placed = ::place_beside(main, size, screen, port_controls);
    QCOMPARE(placed, frame);
    // Every row must leave the controls uncovered and stay on the screen.
    QVERIFY(!placed.intersects(port_controls));
    QVERIFY(screen.contains(placed));
}

// Both windows come back where they were (the settings in the test's own
// folder, see main()).
void SedrakeTest::places_kept() {
    {
        // The inner scope destroys this window, so the second one is built only after the first is
        // closed and gone.
        Sedrake w;
        w.move(40, 30);
        // The traffic window is shown so it has a place to keep.
        w.traffic_action()->trigger();
        w.traffic_window()->move(300, 200);
        w.close();
    }
    Sedrake w;
    QCOMPARE(w.pos(), QPoint(40, 30));
    w.traffic_action()->trigger();
    QCOMPARE(w.traffic_window()->pos(), QPoint(300, 200));
    // Hidden again before the settings are cleared.
    w.traffic_action()->trigger();
    // The kept places are cleared so later windows start from their defaults.
    QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Tandor"), QStringLiteral("Sedrake")).clear();
}

// Under Wine the drive of the packaged program checks it on the windows
// platform (sedrake_drive.cpp), since the offscreen platform there has no fonts.
void SedrakeTest::traffic_fixed_pitch() {
    // With no fonts at all the check would mean nothing, so it is skipped.
    if (QFontDatabase().families().isEmpty()) QSKIP("this platform offers no fonts");
    QVERIFY(QFontInfo(window_->traffic_window()->view()->font()).fixedPitch());
}

// The scripts' drive of the window (sedrake_drive), as they run it beside
// a packaged Sedrake: open, read, close, no box.
void SedrakeTest::drive() {
#if defined(_WIN32)
    QSKIP("scripts/test-sedrake-windows drives the packaged program on the windows platform");
#else
    SimulatorProcess sim;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The drive waits for a shown window, which the offscreen platform provides.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.start(program_dir() + QStringLiteral("/sedrake_drive"), {QString::fromStdString(sim.port_path())});
    QVERIFY(process.waitForFinished(60000));
    const QString out = QString::fromLocal8Bit(process.readAllStandardOutput());
    // On failure the drive's output is shown.
    QVERIFY2(process.exitCode() == 0, qPrintable(out));
    QVERIFY2(out.contains(QLatin1String("test drive: shown\n")), qPrintable(out));
    // The distance read gave the simulator's 8.
    QVERIFY2(out.contains(QLatin1String("test drive: cb_dist 8\n")), qPrintable(out));
    // No box appeared during the drive.
    QVERIFY2(!out.contains(QLatin1String("test drive: box")), qPrintable(out));
#endif
}

// Save and Clear are not acknowledged: the flag is read back for the title.
void SedrakeTest::title_follows_save_and_clear() {
    Rig rig;
    QVERIFY(rig.open());
    const QString title = QStringLiteral("Veltora Radar Setting Tool_V1.2 - settings ");
    // The title follows the saved flag read back after the click.
    act([&] { rig.window.form().bt_save_setting->click(); });
    QCOMPARE(rig.window.windowTitle(), title + "saved in the unit");
    act([&] { rig.window.form().bt_clear_setting->click(); });
    QCOMPARE(rig.window.windowTitle(), title + "not saved in the unit");
}

// Enter takes what is typed; the lists stay the form's.
void SedrakeTest::enter_keeps_the_list() {
    Rig rig;
    QVERIFY(rig.open());
    Sedrake &w = rig.window;
    QApplication::setActiveWindow(&w);
    for (QComboBox *combo : {w.form().cb_com, w.form().cb_baud, w.form().cb_dist, w.form().cb_lot, w.form().cb_lux}) {
        // Count and text are taken first, to check the list and restore the text.
        const int items = combo->count();
        const QString before = combo->currentText();
        combo->lineEdit()->setFocus();
        // Selected so the typed number replaces the text.
        combo->lineEdit()->selectAll();
        QTest::keyClicks(combo->lineEdit(), QStringLiteral("4711"));
        // By default an editable combo box adds the entered text as a new item on Return; here the
        // count must stay the same.
        QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
        QCOMPARE(combo->count(), items);
        QCOMPARE(combo->currentText(), QStringLiteral("4711"));
        // The former text is put back for the Rig's close and later rows.
        combo->setEditText(before);
    }
}

void SedrakeTest::port_name_refused_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("details");
    QTest::newRow("empty") << ""
                           << "warning: no port entered: pick a port from the list or type its name"
                           << "";
    QTest::newRow("blanks") << "   "
                            << "warning: no port entered: pick a port from the list or type its name"
                            << "";
    // "/tmp/" and 123 characters: 128, one more than allowed.
    const QString long_name = QStringLiteral("/tmp/") + QString(123, QLatin1Char('a'));
    QTest::newRow("128 characters") << long_name << "warning: can't open uart: " + long_name
                                    << "the port name is too long (at most 127 characters)";
}

// Said before anything reaches the library.
void SedrakeTest::port_name_refused() {
    QFETCH(QString, name);
    QFETCH(QString, box);
    QFETCH(QString, details);
    Sedrake w;
    w.form().cb_com->setCurrentText(name);
    const Outcome outcome = act([&] { w.form().bt_com_open->click(); });
    // Nothing printed: the library was never reached.
    QCOMPARE(outcome.out, QByteArray());
    QCOMPARE(outcome.boxes, QStringList{box});
    QCOMPARE(outcome.details, QStringList{details});
    QCOMPARE(w.form().bt_com_open->text(), QStringLiteral("Open"));
}

void SedrakeTest::context_menu_from_keys_data() {
    QTest::addColumn<QString>("focus");
    QTest::addColumn<QString>("how");
    // Three places for the focus, two ways each: six rows.
    for (const char *focus : {"cb_com", "cb_baud", "bt_com_open"}) {
        QTest::addRow("Menu key in %s", focus) << focus << "menu";
        QTest::addRow("Shift+F10 in %s", focus) << focus << "shift+f10";
    }
}

// The window's menu, not an edit field's own, wherever the focus is: the
// Menu key comes as the platform's request to the focused widget, Shift+F10
// as a key.
void SedrakeTest::context_menu_from_keys() {
    QFETCH(QString, focus);
    QFETCH(QString, how);
    Sedrake &w = *window_;
    QApplication::setActiveWindow(&w);
    QWidget *widget = w.findChild<QWidget *>(focus);
    // A combo box's focus goes to its line edit, which has a context menu of its own.
    if (auto *combo = qobject_cast<QComboBox *>(widget)) widget = combo->lineEdit();
    widget->setFocus();
    QStringList shown;
    QTimer close_menu;
    // The timer records the menu's actions and closes it, since the menu would otherwise wait.
    QObject::connect(&close_menu, &QTimer::timeout, [&shown] {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            for (QAction *action : menu->actions()) shown << action->text();
            menu->close();
        }
    });
    close_menu.start(0);
    if (how == QLatin1String("menu")) {
        const QPoint at = widget->rect().center();
        // A Keyboard reason with the point at the widget's centre, as the platform sends for the
        // Menu key.
        QContextMenuEvent request(QContextMenuEvent::Keyboard, at, widget->mapToGlobal(at));
        QApplication::sendEvent(widget, &request);
    } else {
        QTest::keyClick(widget, Qt::Key_F10, Qt::ShiftModifier);
    }
    // The window's four actions, not the line edit's editing menu.
    QCOMPARE(shown, (QStringList{"Traffic window", "Read all", "Save settings to file...", "Apply settings file..."}));
}

// Another unit under the name while the port was away: reopened, and said so
// in words, in the notice that also says the tool reconnects by itself.
void SedrakeTest::different_unit_back() {
#if defined(_WIN32)
    QSKIP("the Wine simulators outlive the test: none can be stopped under it");
#else
    LinkedRig linked;
    Rig &rig = linked.rig;
    QVERIFY(rig.open());
    // The first unit's distance, 8, read at the open.
    QCOMPARE(rig.window.form().cb_dist->currentText(), QStringLiteral("8"));
    rig.sim.stop();
    // The gone notice says the tool will reopen by itself.
    QVERIFY(quiet_wait([&] { return notice_of(rig.window) != nullptr; }, 2000));
    QVERIFY2(notice_of(rig.window)->informativeText().contains(QLatin1String("opens it again by itself")),
             qPrintable(notice_of(rig.window)->informativeText()));
    QTemporaryDir dir;
    const QString state = dir.filePath(QStringLiteral("state"));
    QFile file(state);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // A state file gives the second simulator a distance of 3.
    file.write("distance=3 light_on_time=300 lux_threshold=3000\n");
    file.close();
    // The other simulator takes the same link, with that state.
    SimulatorProcess other({"--link", linked.link.toStdString(), "--state", state.toStdString()});
    // Up to 5000 ms for the reopen.
    QVERIFY(quiet_wait([&] { return rig.window.form().bt_com_open->text() == QLatin1String("Close"); }, 5000));
    QMessageBox *notice = notice_of(rig.window);
    QVERIFY(notice);
    // The same notice now says a different unit answers, with both distances.
    QCOMPARE(notice->text(), "A different unit answers on " + linked.link +
                                 " now: its distance reads 3, the unit that went away had 8.");
    // The box shows the new unit's distance.
    QCOMPARE(rig.window.form().cb_dist->currentText(), QStringLiteral("3"));
    notice->accept();
    // Closed quietly before the rig goes.
    stdout_of([&] { rig.window.form().bt_com_open->click(); });
#endif
}

int main(int argc, char *argv[]) {
    // Set before QApplication is built, which reads it: every window here is offscreen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // On Windows the test log and Qt's warnings go to the debugger unless told.
    qputenv("QT_FORCE_STDERR_LOGGING", "1");
    QTemporaryDir runtime;  // created 0700, as Qt wants its runtime folder
    // Qt's runtime folder points into the temporary folder, which lives until main returns.
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    // The windows' places go to the test's own folder, never the user's.
    qputenv("XDG_CONFIG_HOME", runtime.filePath(QStringLiteral("config")).toLocal8Bit());
    // The INI files of user scope go to the same config folder.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, runtime.filePath(QStringLiteral("config")));
    // Standard locations move to test folders.
    QStandardPaths::setTestModeEnabled(true);
    // Built only after the environment is set.
    QApplication app(argc, argv);
    SedrakeTest test;
    // qExec runs every slot of the test object, honouring any functions and rows chosen on the
    // command line.
    return QTest::qExec(&test, argc, argv);
}

#include "sedrake_test.moc"
