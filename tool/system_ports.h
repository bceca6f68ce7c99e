// The serial ports the system lists, by the names td_uart_open takes, in the
// order the system reports them. One implementation per platform: Qt's
// QSerialPortInfo, and on Windows the COM port list tandorctl uses (Qt for
// MinGW comes without QtSerialPort).
#pragma once

#include <QStringList>

QStringList system_port_names();
