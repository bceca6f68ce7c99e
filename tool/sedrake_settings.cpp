// The unit's settings as a whole, from the context menu and its keys: read
// into the boxes, written to a settings file, a settings file applied. The
// file format, its writing and the apply sequence are tandorctl's own
// (common/), run here on the window's open port.
#include "sedrake.h"

#include "apply_report.h"
#include "busy_cursor.h"
#include "message_texts.h"
#include "output_file.h"
#include "profile.h"
#include "window_actions.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPalette>

namespace {

QString ui_text(const char *text) { return QCoreApplication::translate("MainWnd", text); }

// A name as the C runtime and the system's narrow calls take it.
std::string native_name(const QString &path) { return QFile::encodeName(QDir::toNativeSeparators(path)).toStdString(); }

// A settings file is a plain file: never a device, a FIFO, or a link left
// under the name to send the settings elsewhere.
QString refusal(const QString &path) {
    const QFileInfo info(path);
    if (info.isSymLink()) return ui_text("it is a link; choose the file itself");
    if (info.exists() && !info.isFile()) return ui_text(tandor_tools::kNotPlainFile);
    return QString();
}

QString file_filter() { return ui_text("Settings files (*.profile);;All files (*)"); }

}  // namespace

void Sedrake::add_settings_actions() {
    struct Entry {
        QAction *&action;
        const WindowAction &spec;
        void (Sedrake::*run)();
    };
    const Entry entries[] = {
        {read_all_action_, kReadAllAction, &Sedrake::read_all},
        {save_file_action_, kSaveFileAction, &Sedrake::save_settings_file},
        {apply_file_action_, kApplyFileAction, &Sedrake::apply_settings_file},
    };
    for (const Entry &entry : entries) {
        entry.action = new QAction(ui_text(entry.spec.text), this);
        entry.action->setObjectName(QLatin1String(entry.spec.name));
        entry.action->setShortcut(QKeySequence(QLatin1String(entry.spec.keys)));
        entry.action->setShortcutContext(Qt::ApplicationShortcut);
        entry.action->setEnabled(false);  // while the port is open
        connect(entry.action, &QAction::triggered, this, [this, run = entry.run] { (this->*run)(); });
        addAction(entry.action);
    }
    // What the operator types or picks is the operator's value, not an
    // unread one.
    for (QComboBox *combo : {cb_dist, cb_lot, cb_lux}) {
        connect(combo->lineEdit(), &QLineEdit::textEdited, this, [this, combo] { set_unread(combo, false); });
        connect(combo, QOverload<int>::of(&QComboBox::activated), this, [this, combo] { set_unread(combo, false); });
    }
    settings_folder_ = QDir::homePath();
}

bool Sedrake::unread(const QComboBox *combo) { return combo->property("unread").toBool(); }

void Sedrake::set_unread(QComboBox *combo, bool unread) {
    combo->setProperty("unread", unread);
    QPalette palette = combo->palette();
    if (unread) palette.setColor(QPalette::Text, palette.color(QPalette::Disabled, QPalette::Text));
    combo->lineEdit()->setPalette(palette);
}

void Sedrake::show_setting(QComboBox *combo, long value) {
    // Replaces the edit text only; the items and the current index stay.
    combo->setCurrentText(QString::number(value));
    set_unread(combo, false);
    if (combo == cb_dist) unit_distance_ = value;
}

std::optional<tandorctl::UnitCalls> Sedrake::unit_calls() {
    const tandorctl::UnitCalls calls{
        {{{TANDOR_EXPORT(library_, rc_dist_set), TANDOR_EXPORT(library_, rc_dist_get_ex)},
          {TANDOR_EXPORT(library_, rc_lot_set), TANDOR_EXPORT(library_, rc_lot_get_ex)},
          {TANDOR_EXPORT(library_, rc_lux_set), TANDOR_EXPORT(library_, rc_lux_get_ex)}}},
        TANDOR_EXPORT(library_, rc_cfg_save_set),
        TANDOR_EXPORT(library_, rc_cfg_save_get_ex),
    };
    for (const auto &setting : calls.settings) {
        if (!setting.set || !setting.get) return std::nullopt;
    }
    if (!calls.save_set || !calls.save_get) return std::nullopt;
    return calls;
}

void Sedrake::read_all() {
    const auto calls = unit_calls();
    if (!port_open_ || !calls) return;
    trace("read all");
    tandorctl::Settings settings;
    {
        BusyCursor busy;
        settings = tandorctl::read_settings(*calls);
    }
    if (port_gone()) return;
    if (settings.code != tandorctl::ExitCode::ok) {
        warn(QString::fromStdString(settings.problem));
        return;
    }
    QComboBox *const boxes[] = {cb_dist, cb_lot, cb_lux};
    for (std::size_t i = 0; i < tandorctl::kSettings.size(); ++i) show_setting(boxes[i], settings.values[i]);
    saved_flag_ = settings.saved;
    show_title();
    trace(QStringLiteral("read all: dist %1, lot %2, lux %3, saved %4")
              .arg(settings.values[0])
              .arg(settings.values[1])
              .arg(settings.values[2])
              .arg(settings.saved ? QStringLiteral("yes") : QStringLiteral("no"))
              .toUtf8());
}

void Sedrake::save_settings_file() {
    if (!port_open_) return;
    const QString suggested = QDir(settings_folder_).filePath(QStringLiteral("settings.profile"));
    const QString path = QFileDialog::getSaveFileName(this, ui_text("Save settings to file"), suggested, file_filter());
    if (path.isEmpty()) return;
    settings_folder_ = QFileInfo(path).absolutePath();
    save_settings_to(path);
}

// As tandorctl dump: the file is got ready first, so one that cannot be
// written costs nothing on the wire, and it is written whole or not at all.
bool Sedrake::save_settings_to(const QString &path) {
    const auto calls = unit_calls();
    if (!port_open_ || !calls) return false;
    const QString cannot = ui_text("can't save %1").arg(QDir::toNativeSeparators(path));
    tandorctl::OutputFile file;
    QString problem = refusal(path);
    if (problem.isEmpty()) problem = QString::fromStdString(file.open(native_name(path)));
    if (problem.isEmpty() && file.is_standard_output()) problem = ui_text(tandor_tools::kNotPlainFile);
    if (!problem.isEmpty()) {
        warn(cannot, problem);
        return false;
    }
    trace("save settings to file");
    tandorctl::Settings settings;
    {
        BusyCursor busy;
        settings = tandorctl::read_settings(*calls);
    }
    if (port_gone()) return false;
    if (settings.code != tandorctl::ExitCode::ok) {
        warn(cannot, QString::fromStdString(settings.problem));
        return false;
    }
    QComboBox *const boxes[] = {cb_dist, cb_lot, cb_lux};
    for (std::size_t i = 0; i < tandorctl::kSettings.size(); ++i) show_setting(boxes[i], settings.values[i]);
    saved_flag_ = settings.saved;
    show_title();
    const std::string written =
        file.write(tandorctl::format_profile(settings.values, settings.saved, open_name_.toStdString()));
    if (!written.empty()) {
        warn(cannot, QString::fromStdString(written));
        return false;
    }
    trace(QStringLiteral("saved to %1").arg(QDir::toNativeSeparators(path)).toUtf8());
    QMessageBox box(QMessageBox::Information, ui_text("Save settings to file"),
                    ui_text("The settings of the unit on %1 are saved to %2")
                        .arg(open_name_, QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath())),
                    QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("save_result"));
    box.setInformativeText(ui_text("dist %1, lot %2, lux %3, %4")
                               .arg(settings.values[0])
                               .arg(settings.values[1])
                               .arg(settings.values[2])
                               .arg(settings.saved ? ui_text("saved in the unit") : ui_text("not saved in the unit")));
    box.exec();
    return true;
}

void Sedrake::apply_settings_file() {
    if (!port_open_) return;
    const QString path =
        QFileDialog::getOpenFileName(this, ui_text("Apply settings file"), settings_folder_, file_filter());
    if (path.isEmpty()) return;
    settings_folder_ = QFileInfo(path).absolutePath();
    apply_settings_from(path);
}

// As tandorctl apply: the whole file is read first, and nothing is sent for
// one that does not read; then each setting is written and read back, and
// saved when the file says so, up to the first failure. One box tells what
// became of each setting.
bool Sedrake::apply_settings_from(const QString &path) {
    const auto calls = unit_calls();
    if (!port_open_ || !calls) return false;
    std::string problem;
    const auto profile = tandorctl::read_profile_file(native_name(path), problem);
    if (!profile) {
        warn(QString::fromStdString(problem), ui_text("Nothing was sent."));
        return false;
    }
    trace("apply settings file");
    tandorctl::ApplyResult result;
    {
        BusyCursor busy;
        result = tandorctl::apply_profile(*profile, *calls);
    }
    if (port_gone()) return false;
    // What was read back is what the unit holds now.
    QComboBox *const boxes[] = {cb_dist, cb_lot, cb_lux};
    for (const tandorctl::ApplyStep &step : result.steps) {
        for (std::size_t i = 0; i < tandorctl::kSettings.size(); ++i) {
            if (step.read && step.name == "check " + std::string(tandorctl::kSettings[i].key))
                show_setting(boxes[i], *step.read);
        }
        if (step.read && (step.name == "check saved" || (step.name == "saved before" && *step.read == 1)))
            saved_flag_ = *step.read == 1;
    }
    show_title();
    const QStringList lines = apply_report(*profile, result);
    for (const QString &line : lines) trace(line.toUtf8());
    const bool ok = result.code == tandorctl::ExitCode::ok;
    const QString file = QFileInfo(path).fileName();
    QMessageBox box(ok ? QMessageBox::Information : QMessageBox::Warning, ui_text("Apply settings file"),
                    ok ? ui_text("%1 applied to %2: %3").arg(file, open_name_, QString::fromStdString(result.done))
                       : ui_text("%1 stopped on %2: %3").arg(file, open_name_, QString::fromStdString(result.problem)),
                    QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("apply_result"));
    box.setInformativeText(lines.join(QLatin1Char('\n')));
    box.exec();
    return ok;
}
