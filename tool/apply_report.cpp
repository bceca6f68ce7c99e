/*
 * Builds the apply report: one line per entry of kSettings in order, then a save line. Each line
 * finds its steps with a linear search by kind and setting index, then picks its wording from
 * which of those steps exist and their verdicts. All wording is translated under the MainWnd
 * context.
 */
#include "apply_report.h"

#include "unit_result.h"

#include <QCoreApplication>

namespace {

QString ui_text(const char *text) { return QCoreApplication::translate("MainWnd", text); }

using tandorctl::StepKind;
using tandorctl::Verdict;

// The step of kind (for a setting's steps, of that setting), if it ran.
const tandorctl::ApplyStep *step_of(const tandorctl::ApplyResult &result, StepKind kind, std::size_t setting = 0) {
    // Save steps are looked up with the default setting 0, so they are found only when recorded
    // with setting 0.
    for (const tandorctl::ApplyStep &step : result.steps) {
        if (step.kind == kind && step.setting == setting) return &step;
    }
    return nullptr;
}

QString words(const tandorctl::ApplyStep &step) {
    return QString::fromStdString(tandorctl::exchange_problem(step.verdict));
}

// No set step means the apply never reached this setting. An acknowledged set with no check reads
// as not read back. Example: sent 300, with a mismatch check that read 280, gives "<key> 300: read
// back differently: sent 300, read 280".
QString setting_line(std::size_t index, long value, const tandorctl::ApplyResult &result) {
    const QString what =
        QStringLiteral("%1 %2: ").arg(QString::fromStdString(std::string(tandorctl::kSettings[index].key))).arg(value);
    const tandorctl::ApplyStep *set = step_of(result, StepKind::set, index);
    const tandorctl::ApplyStep *check = step_of(result, StepKind::check, index);
    if (!set) return what + ui_text("not written (apply stopped at the first failure)");
    if (set->verdict != Verdict::ok) return what + ui_text("not acknowledged");
    if (!check) return what + ui_text("not read back");
    if (check->verdict == Verdict::ok) return what + ui_text("written and read back");
    // A mismatch without a read value falls through to the not-verifiable line.
    if (check->verdict == Verdict::mismatch && check->read)
        return what + ui_text("read back differently: sent %1, read %2").arg(value).arg(*check->read);
    return what + ui_text("written; not verifiable: %1").arg(words(*check));
}

// The first step among saved_before, save and check_saved that is missing or not ok decides the
// line.
QString save_line(const tandorctl::ApplyResult &result) {
    const QString what = QStringLiteral("save: ");
    const tandorctl::ApplyStep *before = step_of(result, StepKind::saved_before);
    const tandorctl::ApplyStep *save = step_of(result, StepKind::save);
    const tandorctl::ApplyStep *check = step_of(result, StepKind::check_saved);
    if (!before) return what + ui_text("not sent (apply stopped at the first failure)");
    if (before->verdict != Verdict::ok)
        return what + ui_text("not sent: the saved flag could not be read: %1").arg(words(*before));
    if (!save) return what + ui_text("not sent");
    // A failed save shows the step's own problem text, untranslated, rather than the verdict
    // words.
    if (save->verdict != Verdict::ok) return what + QString::fromStdString(save->problem);
    if (!check) return what + ui_text("sent; not verifiable: the flag was already set");
    if (check->verdict == Verdict::ok) return what + ui_text("saved (the saved flag reads 1)");
    if (check->verdict == Verdict::mismatch && check->read)
        return what + ui_text("sent, but the saved flag reads %1").arg(*check->read);
    return what + ui_text("sent; not verifiable: %1").arg(words(*check));
}

}  // namespace

// Only settings that hold a value in the profile are looked up in the result.
QStringList apply_report(const tandorctl::Profile &profile, const tandorctl::ApplyResult &result) {
    QStringList lines;
    for (std::size_t i = 0; i < tandorctl::kSettings.size(); ++i) {
        if (profile.values[i])
            lines << setting_line(i, *profile.values[i], result);
        else
            lines << QString::fromStdString(std::string(tandorctl::kSettings[i].key)) + QStringLiteral(": ") +
                         ui_text("not in the file, left as it is");
    }
    lines << (profile.save ? save_line(result)
                           : QStringLiteral("save: ") + ui_text("no (the file does not ask for it)"));
    return lines;
}
