// A window onto the wire: the traffic log as it grows, to be saved, copied
// or cleared. A window of its own, so the main form stays as it is.
#pragma once

#include <QFont>
#include <QString>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class TrafficLog;

// The face of the traffic lines: fixed-pitch on every platform.
QFont fixed_pitch_font();

class TrafficWindow : public QWidget {
    Q_OBJECT

public:
    explicit TrafficWindow(TrafficLog &log, QWidget *parent = nullptr);

    // Writes the log, one line per chunk, to path; the reason when it cannot.
    bool save_to(const QString &path, QString *reason) const;
    // The selected lines, or all of them when nothing is selected, to the
    // clipboard.
    void copy() const;

    QPlainTextEdit *view() const { return view_; }

signals:
    void visibility_changed(bool visible);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void save();
    void show_count();

    TrafficLog &log_;
    QPlainTextEdit *view_;
    QLabel *count_;
};
