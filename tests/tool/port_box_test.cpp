// The port box: the library's ports with their descriptions in the list,
// while what is picked or typed stays the bare port name.
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QtTest>

#include "install_paths.h"
#include "port_list.h"
#include "system_ports.h"
#include "tandor_library.h"

class PortBoxTest : public QObject {
    Q_OBJECT

private slots:
    void the_librarys_ports();
    void names_picked_labels_shown();
};

// The window asks the library of its own installation, as tandorctl does.
void PortBoxTest::the_librarys_ports() {
    TandorLibrary library(installed_library_path());
    const auto expected = tandorctl::serial_ports_from(TANDOR_EXPORT(library, td_port_list));
    const QList<SystemPort> ports = system_ports();
    QCOMPARE(ports.size(), int(expected.size()));
    for (int i = 0; i < ports.size(); ++i) {
        QCOMPARE(ports[i].name, QString::fromStdString(expected[std::size_t(i)].name));
        QCOMPARE(ports[i].label, QString::fromStdString(tandorctl::port_label(expected[std::size_t(i)])));
        QVERIFY(!ports[i].label.isEmpty());
    }
}

void PortBoxTest::names_picked_labels_shown() {
    QComboBox box;
    box.setEditable(true);
    box.setFixedWidth(101);
    const QList<SystemPort> ports = {
        {QStringLiteral("COM5"), QStringLiteral("USB Serial Port (FTDI, 0403:6001, serial A50285BI)")},
        {QStringLiteral("COM12"), QStringLiteral("USB-SERIAL CH340 (wch.cn, 1a86:7523)")},
        {QStringLiteral("ttyS0"), QStringLiteral("built-in serial port")},
    };
    fill_port_box(box, ports);
    QCOMPARE(box.count(), ports.size());
    int widest = 0;
    for (int i = 0; i < ports.size(); ++i) {
        QCOMPARE(box.itemText(i), ports[i].name);
        QCOMPARE(port_item_text(box, i), ports[i].name + QStringLiteral("   ") + ports[i].label);
        QCOMPARE(box.itemData(i, Qt::ToolTipRole).toString(), ports[i].label);
        widest = qMax(widest, box.view()->fontMetrics().horizontalAdvance(port_item_text(box, i)));
    }
    QCOMPARE(box.currentText(), QStringLiteral("COM5"));
    // Picked from the list: the bare name, as typed names are.
    box.setCurrentIndex(1);
    QCOMPARE(box.currentText(), QStringLiteral("COM12"));
    QCOMPARE(box.lineEdit()->text(), QStringLiteral("COM12"));
    // The list drops down wide enough for its lines though the box is not.
    box.show();
    box.showPopup();
    QVERIFY2(box.view()->width() >= widest, qPrintable(QStringLiteral("%1 < %2").arg(box.view()->width()).arg(widest)));
    box.hidePopup();
    // Filled again (the list drops down again): one delegate, the new items.
    fill_port_box(box, ports.mid(2));
    QCOMPARE(box.count(), 1);
    QCOMPARE(box.itemText(0), QStringLiteral("ttyS0"));
}

QTEST_MAIN(PortBoxTest)
#include "port_box_test.moc"
