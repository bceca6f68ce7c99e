#include "port_identity.h"

#include "system_ports.h"

#include <QDir>
#include <QFileInfo>

namespace {

QString &identity_folder() {
    static QString folder = QStringLiteral("/dev/serial/by-id");
    return folder;
}

// The device itself, links followed; empty when there is none.
QString device_of(const QString &name) {
    const QString path = name.contains(QLatin1Char('/')) ? name : QStringLiteral("/dev/") + name;
    return QFileInfo(path).canonicalFilePath();
}

}  // namespace

void set_port_identity_folder(const QString &folder) { identity_folder() = folder; }

QString port_identity(const QString &name) {
    const QString device = device_of(name);
    if (device.isEmpty()) return QString();
    const QFileInfoList links = QDir(identity_folder()).entryInfoList(QDir::Files | QDir::System, QDir::Name);
    for (const QFileInfo &link : links) {
        if (link.isSymLink() && link.canonicalFilePath() == device) return link.absoluteFilePath();
    }
    return QString();
}

QString port_of_identity(const QString &identity, const QString &name) {
    const QString device = QFileInfo(identity).canonicalFilePath();
    if (device.isEmpty()) return QString();
    return device_of(name) == device ? name : device;
}

bool port_present(const QString &name) {
    // A typed path (a pty, a symlink to one) is never in the system's list.
    if (name.contains(QLatin1Char('/'))) return QFileInfo::exists(name);
    return system_port_names().contains(name);
}
