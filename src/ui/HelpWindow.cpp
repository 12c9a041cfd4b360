/*
 * Shows local help pages in a text browser, with Back, Contents and Close buttons. A topic number
 * is turned into a file address under the help directory and loaded into the browser, and then the
 * window is brought forward. The directory is looked up again for each address.
 */
#include "ui/HelpWindow.h"

#include "ui/ImageList.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QDir>
#include <QPushButton>
#include <QTextBrowser>

HelpWindow::HelpWindow(QWidget* parent) : QDialog(parent), browser_(new QTextBrowser) {
    setWindowTitle("Vandrel help");
    setWindowIcon(ImageList::ProgramIcon());
    browser_->setOpenExternalLinks(true);
    browser_->setSearchPaths({HelpDirectory()});
    auto* back = new QPushButton("Back");
    auto* home = new QPushButton("Contents");
    auto* close = new QPushButton("Close");
    connect(back, &QPushButton::clicked, browser_, &QTextBrowser::backward);
    connect(home, &QPushButton::clicked, this, [this] { ShowTopic(10); });
    // Hiding keeps the browser's page and its history for the next time the window is shown.
    connect(close, &QPushButton::clicked, this, &QDialog::hide);
    connect(browser_, &QTextBrowser::backwardAvailable, back, &QPushButton::setEnabled);
    // No page has been loaded yet, so no signal has set this state.
    back->setEnabled(false);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(back);
    buttons->addWidget(home);
    buttons->addStretch(1);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(browser_, 1);
    resize(720, 600);
}

QString HelpWindow::HelpDirectory() {
    // Beside the program when installed that way, else the source tree's data.
    const QString beside = QCoreApplication::applicationDirPath() + "/help";
    if (QDir(beside).exists()) return beside;
    return QStringLiteral(VANDREL_DATA_DIR "/help");
}

QUrl HelpWindow::UrlOfTopic(int topic) {
    QString page = "manual.html";
    if (topic == 10) page = "index.html";
    if (topic == 200) page = "introduction.html";
    QUrl url = QUrl::fromLocalFile(HelpDirectory() + "/" + page);
    // Topic 37 gives manual.html#topic37; topics 10 and 200 open their pages without a fragment.
    if (topic != 10 && topic != 200) url.setFragment(QString("topic%1").arg(topic));
    return url;
}

void HelpWindow::ShowTopic(int topic) {
    browser_->setSource(UrlOfTopic(topic));
    const QString fragment = UrlOfTopic(topic).fragment();
    if (!fragment.isEmpty()) browser_->scrollToAnchor(fragment);
    // Showing alone could leave an already open window behind others, so it is also raised and
    // activated.
    show();
    raise();
    activateWindow();
}

QUrl HelpWindow::Source() const {
    return browser_->source();
}
