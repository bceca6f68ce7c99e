#include "form_aids.h"

#include "tandor.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPainter>

namespace {

QString ui_text(const char *text) { return QCoreApplication::translate("MainWnd", text); }

QString range_text(int min, int max) { return ui_text("%1 to %2").arg(min).arg(max); }

// Draws the port box's text elided in the middle while the operator is not
// editing it; the text itself, which the handlers read, stays whole.
class MiddleElision : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        auto *edit = qobject_cast<QLineEdit *>(watched);
        if (!edit || event->type() != QEvent::Paint || edit->hasFocus()) return false;
        // Drawn where QLineEdit draws (2 pixels in); a name that overhangs
        // by no more than that inner margin is left whole, as Qt shows it.
        const QRect area = edit->contentsRect().marginsRemoved(edit->textMargins());
        const QString shown = elided_port_name(edit->fontMetrics(), edit->text(), area.width());
        if (shown == edit->text()) return false;
        QPainter painter(edit);
        painter.fillRect(edit->rect(), edit->palette().brush(QPalette::Base));
        painter.setPen(edit->palette().color(QPalette::Text));
        painter.drawText(area.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, shown);
        return true;
    }
};

}  // namespace

void add_form_aids(Ui_MainWnd &form) {
    // Top to bottom, left to right within a row; the lamp and radar switches
    // last, then the buttons that stay disabled.
    QWidget *const order[] = {
        form.cb_com,        form.cb_baud,       form.bt_com_open,     form.cb_dist,          form.bt_dist_r,
        form.bt_dist_w,     form.cb_lot,        form.bt_lot_r,        form.bt_lot_w,         form.cb_lux,
        form.bt_lux_r,      form.bt_lux_w,      form.bt_save_setting, form.bt_clear_setting, form.bt_light_on,
        form.bt_light_off,  form.bt_sensor_on,  form.bt_sensor_off,   form.bt_flash_on,      form.bt_flash_off,
        form.pushButton_13, form.pushButton_12,
    };
    for (size_t i = 1; i < std::size(order); ++i) QWidget::setTabOrder(order[i - 1], order[i]);

    // A long port name is shown whole as the box's tooltip; an empty box
    // says which names it takes.
    form.cb_com->lineEdit()->installEventFilter(new MiddleElision(form.cb_com));
    QComboBox *const com = form.cb_com;
    const auto port_tip = [com](const QString &text) {
        com->setToolTip(!text.isEmpty() ? text
                                        : ui_text("A serial port, or a line behind a device server: "
                                                  "socket://HOST:PORT, rfc2217://HOST:PORT, and inside TLS "
                                                  "tls://HOST:PORT?ca=FILE, rfc2217+tls://HOST:PORT?ca=FILE"));
    };
    port_tip(com->currentText());
    QObject::connect(com, &QComboBox::editTextChanged, com, port_tip);

    form.cb_dist->setToolTip(range_text(TD_DIST_MIN, TD_DIST_MAX));
    form.cb_lot->setToolTip(range_text(TD_LOT_MIN, TD_LOT_MAX));
    form.cb_lux->setToolTip(range_text(TD_LUX_MIN, TD_LUX_MAX));
    const QString text_command = ui_text(
        "Not available: flashing is an AT text command for lamps on the network, by area, group and "
        "number, which this tool does not address");
    form.bt_flash_on->setToolTip(text_command);
    form.bt_flash_off->setToolTip(text_command);
    const QString unconnected = ui_text("Not available: this tool has no command behind this button");
    form.pushButton_13->setToolTip(unconnected);
    form.pushButton_12->setToolTip(unconnected);
}

QString elided_port_name(const QFontMetrics &metrics, const QString &name, int width) {
    return metrics.elidedText(name, Qt::ElideMiddle, width);
}
