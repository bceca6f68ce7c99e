#include "system_ports.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLibrary>
#include <QStyledItemDelegate>

#include "install_paths.h"

namespace {

// Where an item keeps its label; its text stays the bare name.
constexpr int kLabelRole = Qt::UserRole + 1;

QString item_text(const QModelIndex &index) {
    const QString label = index.data(kLabelRole).toString();
    const QString name = index.data(Qt::DisplayRole).toString();
    return label.isEmpty() ? name : name + QStringLiteral("   ") + label;
}

// Draws the name and the label in the drop-down list; the edit field shows
// the item's text alone.
class PortItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        option->text = item_text(index);
    }
};

}  // namespace

std::vector<tandorctl::SerialPortInfo> system_port_details() {
    // The library is already loaded by the window: this finds the same one.
    const auto list_ports =
        reinterpret_cast<tandorctl::PortListExport>(QLibrary::resolve(installed_library_path(), "td_port_list"));
    if (!list_ports) return {};
    return tandorctl::serial_ports_from(list_ports);
}

QList<SystemPort> system_ports() {
    QList<SystemPort> ports;
    for (const tandorctl::SerialPortInfo &port : system_port_details())
        ports.append({QString::fromStdString(port.name), QString::fromStdString(tandorctl::port_label(port))});
    return ports;
}

QStringList system_port_names() {
    QStringList names;
    for (const SystemPort &port : system_ports()) names << port.name;
    return names;
}

void fill_port_box(QComboBox &box, const QList<SystemPort> &ports) {
    if (!dynamic_cast<PortItemDelegate *>(box.itemDelegate())) box.setItemDelegate(new PortItemDelegate(&box));
    box.clear();
    int widest = 0;
    const QFontMetrics metrics(box.view()->font());
    for (const SystemPort &port : ports) {
        box.addItem(port.name);
        const int index = box.count() - 1;
        box.setItemData(index, port.label, kLabelRole);
        box.setItemData(index, port.label, Qt::ToolTipRole);
        widest = qMax(widest, metrics.horizontalAdvance(port_item_text(box, index)));
    }
    // The list is as wide as its longest line, though the box is narrow.
    box.view()->setMinimumWidth(widest + 4 * metrics.averageCharWidth());
}

QString port_item_text(const QComboBox &box, int index) { return item_text(box.model()->index(index, 0)); }
