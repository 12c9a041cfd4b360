// The remover: started from the temporary directory by the launcher with the program's
// directory as its arguments, it waits for the launcher to end and then deletes. With a
// display it shows a small window meanwhile.
#include "uninstall/Remover.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QStandardPaths>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>

namespace {
constexpr int LauncherEndMs = 6000;

std::string WithSlash(QString path) {
    if (!path.endsWith('/')) path += '/';
    return path.toStdString();
}

void Remove(const QString& dir) {
    RemovalPlaces places;
    places.programDir = WithSlash(dir);
    places.applications =
        WithSlash(QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation));
    places.desktop = WithSlash(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
    RemoveInstallation(places);
}

bool HasDisplay() {
    return !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

class RemoverWindow : public QWidget {
public:
    explicit RemoverWindow(QString dir) : dir_(std::move(dir)) {
        setWindowTitle("Uninstalling Vandrel");
        setWindowFlags(Qt::Tool);
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, QColor(0xA6, 0xCA, 0xF0)); // sky blue
        setPalette(p);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel("Removing Vandrel from your system "));
        QTimer::singleShot(1000, this, [this] { Run(); });
    }

private:
    void Run() {
        // Waits with the window alive, so that it repaints.
        const QDeadlineTimer launcherEnded(LauncherEndMs);
        while (!launcherEnded.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        Remove(dir_);
        close();
    }
    QString dir_;
};
} // namespace

int main(int argc, char** argv) {
    const bool window = HasDisplay();
    std::unique_ptr<QCoreApplication> app;
    if (window)
        app = std::make_unique<QApplication>(argc, argv);
    else
        app = std::make_unique<QCoreApplication>(argc, argv);
    // A directory with blanks arrives as several arguments.
    const QString dir = QCoreApplication::arguments().mid(1).join(' ').trimmed();
    if (dir.isEmpty()) return 2;
    if (!window) {
        QThread::msleep(LauncherEndMs);
        Remove(dir);
        return 0;
    }
    RemoverWindow form(dir);
    form.show();
    return app->exec();
}
