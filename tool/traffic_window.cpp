/*
 * Shows the traffic log in a read-only, unwrapped text view and keeps it in step with the log
 * through its line_added and cleared signals. Save writes through QSaveFile, so a failed write
 * leaves any earlier file in place; Copy takes the selection or the whole log. Show and hide
 * events are passed on as visibility_changed.
 */
#include "traffic_window.h"

#include "traffic_log.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>

namespace {

// The tool's texts, in one translation context with the main window's.
QString ui_text(const char *text) { return QCoreApplication::translate("MainWnd", text); }

}  // namespace

// Columns line up only in a fixed-pitch font. The system's may be missing:
// Wine names Courier New, which it lacks, and falls back to a serif face.
// Then the first fixed-pitch family present of those commonly installed,
// else any the font database holds.
QFont fixed_pitch_font() {
    // QFontInfo reports the face actually resolved, not the one asked for, so this checks what
    // will really be drawn.
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (QFontInfo(fixed).fixedPitch()) return fixed;
    const QFontDatabase database;
    QStringList families = database.families();
    for (const char *family : {"Consolas", "Lucida Console", "DejaVu Sans Mono", "Liberation Mono", "Noto Mono"}) {
        // Each preferred family found is prepended, so the last one in this list ends up first:
        // Noto Mono is tried before Consolas.
        if (families.contains(QLatin1String(family))) families.prepend(QLatin1String(family));
    }
    for (const QString &family : families) {
        if (!database.isFixedPitch(family)) continue;
        // Keeps the system fixed font's point size, so only the face changes.
        QFont candidate(family, fixed.pointSize());
        candidate.setStyleHint(QFont::TypeWriter);
        if (QFontInfo(candidate).fixedPitch()) return candidate;
    }
    // No installed family resolved to fixed pitch: the generic name and a typewriter hint leave
    // the choice to the platform.
    fixed.setFamily(QStringLiteral("monospace"));
    fixed.setStyleHint(QFont::TypeWriter);
    return fixed;
}

TrafficWindow::TrafficWindow(TrafficLog &log, QWidget *parent)
    : QWidget(parent, Qt::Window), log_(log), view_(new QPlainTextEdit(this)), count_(new QLabel(this)) {
    setObjectName(QStringLiteral("traffic"));
    setWindowTitle(ui_text("Traffic - Veltora Radar Setting Tool"));
    view_->setObjectName(QStringLiteral("traffic_view"));
    view_->setReadOnly(true);
    view_->setLineWrapMode(QPlainTextEdit::NoWrap);
    view_->setFont(fixed_pitch_font());
    // Matches the log's limit, so the view drops its oldest block as the log drops its oldest
    // line.
    view_->setMaximumBlockCount(TrafficLog::kCapacity);

    auto *save_button = new QPushButton(ui_text("Save..."), this);
    auto *copy_button = new QPushButton(ui_text("Copy"), this);
    auto *clear_button = new QPushButton(ui_text("Clear"), this);
    save_button->setObjectName(QStringLiteral("traffic_save"));
    copy_button->setObjectName(QStringLiteral("traffic_copy"));
    clear_button->setObjectName(QStringLiteral("traffic_clear"));
    save_button->setToolTip(ui_text("Save the lines to a text file, one line per chunk"));
    copy_button->setToolTip(ui_text("Copy the selected lines, or all of them, to the clipboard"));
    clear_button->setToolTip(ui_text("Forget the lines shown so far"));
    connect(save_button, &QPushButton::clicked, this, &TrafficWindow::save);
    connect(copy_button, &QPushButton::clicked, this, &TrafficWindow::copy);
    // Clear goes to the log, not the view; the view empties through the log's cleared signal, so
    // the two stay in step.
    connect(clear_button, &QPushButton::clicked, &log_, &TrafficLog::clear);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(count_, 1);
    buttons->addWidget(save_button);
    buttons->addWidget(copy_button);
    buttons->addWidget(clear_button);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(view_);
    layout->addLayout(buttons);
    resize(720, 509);

    // Replays the lines already held before connecting, so a window opened late starts with the
    // history.
    for (const QString &line : log_.lines()) view_->appendPlainText(line);
    connect(&log_, &TrafficLog::line_added, this, [this](const QString &line) {
        view_->appendPlainText(line);
        show_count();
    });
    connect(&log_, &TrafficLog::cleared, this, [this] {
        view_->clear();
        show_count();
    });
    show_count();
}

void TrafficWindow::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    emit visibility_changed(true);
}

void TrafficWindow::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    emit visibility_changed(false);
}

void TrafficWindow::show_count() {
    // The count stops at kCapacity once the log is full, though more lines have passed.
    count_->setText(ui_text("%1 lines (the last %2 are kept)").arg(log_.size()).arg(TrafficLog::kCapacity));
}

bool TrafficWindow::save_to(const QString &path, QString *reason) const {
    QSaveFile file(path);
    // Text mode turns each newline into the platform's line ending on write.
    if (file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        for (const QString &line : log_.lines()) file.write((line + QLatin1Char('\n')).toUtf8());
        if (file.commit()) return true;
    }
    *reason = file.errorString();
    return false;
}

void TrafficWindow::save() {
    const QString path = QFileDialog::getSaveFileName(this, ui_text("Save the traffic"), QStringLiteral("traffic.txt"),
                                                      ui_text("Text files (*.txt);;All files (*)"));
    // An empty path means the dialog was cancelled.
    if (path.isEmpty()) return;
    QString reason;
    if (save_to(path, &reason)) return;
    QMessageBox box(QMessageBox::Warning, ui_text("warning"), ui_text("can't save %1").arg(path), QMessageBox::Ok,
                    this);
    box.setInformativeText(reason);
    box.exec();
}

void TrafficWindow::copy() const {
    QString selected = view_->textCursor().selectedText();
    // A selection separates its lines with U+2029.
    QApplication::clipboard()->setText(selected.isEmpty()
                                           ? log_.lines().join(QLatin1Char('\n'))
                                           : selected.replace(QChar::ParagraphSeparator, QLatin1Char('\n')));
}
