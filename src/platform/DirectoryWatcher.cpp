/*
 * Wraps the system watcher and keeps its own set of watched names. The set makes a repeated Watch
 * cheap and gives Count its answer, so it has to change together with the watcher.
 */
#include "platform/DirectoryWatcher.h"

#include <QFileInfo>
#include <QFileSystemWatcher>

DirectoryWatcher::DirectoryWatcher() : watcher_(std::make_unique<QFileSystemWatcher>()) {
    QObject::connect(watcher_.get(), &QFileSystemWatcher::directoryChanged,
                     [this](const QString& path) {
                         const std::string directory = path.toStdString();
                         // A directory that went is no longer watched by the system.
                         if (!QFileInfo(path).isDir()) watched_.erase(directory);
                         // By now a vanished directory has left the set, so the callback may call
                         // Watch for it again and really reach the system.
                         if (onChanged) onChanged(directory);
                     });
}

DirectoryWatcher::~DirectoryWatcher() = default;

bool DirectoryWatcher::Watch(const std::string& directory) {
    if (watched_.contains(directory)) return true;
    if (!watcher_->addPath(QString::fromStdString(directory))) return false;
    // Entered only after the system accepted it; a refused directory can be tried again.
    watched_.insert(directory);
    return true;
}

void DirectoryWatcher::Clear() {
    const QStringList directories = watcher_->directories();
    if (!directories.isEmpty()) watcher_->removePaths(directories);
    watched_.clear();
}
