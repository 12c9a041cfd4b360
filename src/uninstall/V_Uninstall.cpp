// The remover: started from the temporary directory by the launcher with the program's
// directory as its arguments, it waits for the launcher to end and then deletes.
#include "uninstall/Remover.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <QStringList>
#include <QThread>

namespace {
std::string WithSlash(QString path) {
    if (!path.endsWith('/')) path += '/';
    return path.toStdString();
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList words = QCoreApplication::arguments().mid(1);
    // A directory with blanks arrives as several arguments.
    const QString dir = words.join(' ').trimmed();
    if (dir.isEmpty()) return 2;
    QThread::sleep(6); // until the launcher has ended
    RemovalPlaces places;
    places.programDir = WithSlash(dir);
    places.applications =
        WithSlash(QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation));
    places.desktop = WithSlash(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
    RemoveInstallation(places);
    return 0;
}
