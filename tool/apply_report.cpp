#include "apply_report.h"

#include "outcome.h"

#include <QCoreApplication>

namespace {

QString ui_text(const char *text) { return QCoreApplication::translate("MainWnd", text); }

const tandorctl::ApplyStep *step_named(const tandorctl::ApplyResult &result, const std::string &name) {
    for (const tandorctl::ApplyStep &step : result.steps) {
        if (step.name == name) return &step;
    }
    return nullptr;
}

QString words(const tandorctl::ApplyStep &step) {
    return QString::fromStdString(tandorctl::exchange_problem(step.code));
}

QString setting_line(const std::string &key, long value, const tandorctl::ApplyResult &result) {
    const QString what = QStringLiteral("%1 %2: ").arg(QString::fromStdString(key)).arg(value);
    const tandorctl::ApplyStep *set = step_named(result, "set " + key);
    const tandorctl::ApplyStep *check = step_named(result, "check " + key);
    if (!set) return what + ui_text("not written (apply stopped at the first failure)");
    if (set->code != tandorctl::ExitCode::ok) return what + ui_text("not acknowledged");
    if (!check) return what + ui_text("not read back");
    if (check->code == tandorctl::ExitCode::ok) return what + ui_text("written and read back");
    if (check->code == tandorctl::ExitCode::mismatch && check->read)
        return what + ui_text("read back differently: sent %1, read %2").arg(value).arg(*check->read);
    return what + ui_text("written; not verifiable: %1").arg(words(*check));
}

QString save_line(const tandorctl::ApplyResult &result) {
    const QString what = QStringLiteral("save: ");
    const tandorctl::ApplyStep *before = step_named(result, "saved before");
    const tandorctl::ApplyStep *save = step_named(result, "save");
    const tandorctl::ApplyStep *check = step_named(result, "check saved");
    if (!before) return what + ui_text("not sent (apply stopped at the first failure)");
    if (before->code != tandorctl::ExitCode::ok)
        return what + ui_text("not sent: the saved flag could not be read: %1").arg(words(*before));
    if (!save) return what + ui_text("not sent");
    if (save->code != tandorctl::ExitCode::ok) return what + QString::fromStdString(save->problem);
    if (!check) return what + ui_text("sent; not verifiable: the flag was already set");
    if (check->code == tandorctl::ExitCode::ok) return what + ui_text("saved (the saved flag reads 1)");
    if (check->code == tandorctl::ExitCode::mismatch && check->read)
        return what + ui_text("sent, but the saved flag reads %1").arg(*check->read);
    return what + ui_text("sent; not verifiable: %1").arg(words(*check));
}

}  // namespace

QStringList apply_report(const tandorctl::Profile &profile, const tandorctl::ApplyResult &result) {
    QStringList lines;
    for (std::size_t i = 0; i < tandorctl::kSettings.size(); ++i) {
        const std::string key(tandorctl::kSettings[i].key);
        if (profile.values[i])
            lines << setting_line(key, *profile.values[i], result);
        else
            lines << QString::fromStdString(key) + QStringLiteral(": ") + ui_text("not in the file, left as it is");
    }
    lines << (profile.save ? save_line(result)
                           : QStringLiteral("save: ") + ui_text("no (the file does not ask for it)"));
    return lines;
}
