// The serial ports the library lists (td_port_list), for the port box and
// the port watch: by the names td_uart_open takes ("ttyUSB0", "COM5"), in
// the library's order, each with what the system says is attached.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <vector>

#include "port_list.h"

class QComboBox;

struct SystemPort {
    QString name;   // what td_uart_open takes
    QString label;  // "FT232R USB UART (FTDI, 0403:6001, serial A50285BI)"
};

// From the library of the program's own installation; none when it lacks
// the export.
QList<SystemPort> system_ports();
// The same ports with every detail the library gives (serial numbers, USB IDs).
std::vector<tandorctl::SerialPortInfo> system_port_details();
QStringList system_port_names();

// Puts the ports into the port box. Each item's text is the bare name, so
// what is picked (or typed) is what td_uart_open gets; the list draws the
// label beside it, and shows it as the item's tooltip.
void fill_port_box(QComboBox &box, const QList<SystemPort> &ports);

// The text the port box's list shows for an item: "COM5   USB Serial Port (FTDI, ...)".
QString port_item_text(const QComboBox &box, int index);
