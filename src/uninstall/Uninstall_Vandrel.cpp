// The launcher: asks the user, writes the remover to a directory of its own in the
// temporary directory, starts it with the program's directory and ends at once, so that
// its own file can be deleted. "--yes" answers both questions (for scripts).
#include "uninstall/RemoverImage.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>
#include <memory>

namespace {
// Writes the remover and starts it; false when that failed.
bool StartRemover() {
    QString dir = QCoreApplication::applicationDirPath();
    if (!dir.endsWith('/')) dir += '/';
    // A fresh directory of our own: nobody else can have put a file where the remover goes.
    QTemporaryDir temp(QDir::tempPath() + "/V_Uninstall-XXXXXX");
    temp.setAutoRemove(false);
    if (!temp.isValid()) return false;
    const QString remover = temp.path() + "/V_Uninstall";
    QFile out(remover);
    if (!out.open(QIODevice::WriteOnly)) return false;
    const std::size_t size = RemoverImageSize();
    for (std::size_t done = 0; done < size; done += 1024) {
        const qint64 n = qint64(std::min<std::size_t>(1024, size - done));
        if (out.write(reinterpret_cast<const char*>(RemoverImage) + done, n) != n) return false;
    }
    out.close();
    out.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The directory goes as words, the way a command line splits it.
    return QProcess::startDetached(remover, dir.split(' '));
}

class UninstallForm : public QWidget {
public:
    UninstallForm() {
        setWindowTitle("Uninstall Vandrel");
        setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, QColor(0xA6, 0xCA, 0xF0)); // sky blue
        setPalette(p);
        auto* text = new QLabel("Remove Vandrel from your computer?");
        QFont font = text->font();
        font.setPixelSize(21);
        text->setFont(font);
        auto* yes = new QPushButton("Yes");
        auto* no = new QPushButton("No");
        auto* buttons = new QHBoxLayout;
        buttons->addStretch();
        buttons->addWidget(yes);
        buttons->addWidget(no);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(text);
        layout->addLayout(buttons);
        connect(no, &QPushButton::clicked, this, &QWidget::close);
        connect(yes, &QPushButton::clicked, this, [this] {
            if (QMessageBox::warning(this, "Uninstall Vandrel",
                                     "Ready to remove  vandrel from your computer\n"
                                     "Remove vandrel now?",
                                     QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
                return;
            StartRemover();
            QCoreApplication::exit(0);
        });
    }
};
} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && QString(argv[1]) == "--yes") {
        QCoreApplication app(argc, argv);
        if (StartRemover()) return 0;
        std::fprintf(stderr, "Uninstall_Vandrel: cannot start the remover\n");
        return 1;
    }
    QApplication app(argc, argv);
    UninstallForm form;
    form.show();
    return app.exec();
}
