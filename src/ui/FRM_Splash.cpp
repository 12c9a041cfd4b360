/*
 * Builds a small frameless window in one of two colour sets and turns elapsed time into a
 * percentage on its bar. Begin stores the starting time and SetExpectedDuration the length to
 * measure against, and both are needed before Progress can move the bar. Times are in days, but
 * only the ratio of elapsed to expected time counts.
 */
#include "ui/FRM_Splash.h"

#include "core/Version.h"
#include "ui/ImageList.h"
#include "ui/QtText.h"
#include "ui/User_IOSkin.h"

#include <QApplication>
#include <QBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <cmath>

namespace {
// Without the auto-fill the nested panels would all show the frame's colour.
void Paint(QWidget& w, const QColor& background, const QColor& text) {
    QPalette p = w.palette();
    p.setColor(QPalette::Window, background);
    p.setColor(QPalette::WindowText, text);
    w.setPalette(p);
    w.setAutoFillBackground(true);
}
} // namespace

TFrmSplash::TFrmSplash(Kind kind, QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint), status_(new QLabel),
      bar_(new QProgressBar) {
    const SplashColours& colours =
        kind == Kind::Startup ? UserIOSkin().startup : UserIOSkin().shutdown;
    setFixedSize(306, 121);
    Paint(*this, colours.frame, Qt::black);

    auto* inner = new QWidget;
    Paint(*inner, colours.inner, Qt::black);
    auto* titlePanel = new QWidget;
    Paint(*titlePanel, colours.panels, colours.titleFont);
    auto* icon = new QLabel;
    icon->setPixmap(ImageList::ProgramIcon().pixmap(32, 32));
    auto* name = new QLabel(Qs(ProgramName));
    QFont nameFont("Times New Roman");
    nameFont.setPixelSize(28);
    nameFont.setBold(true);
    nameFont.setItalic(true);
    name->setFont(nameFont);
    auto* titleLayout = new QHBoxLayout(titlePanel);
    titleLayout->setContentsMargins(6, 2, 6, 2);
    titleLayout->addWidget(icon);
    titleLayout->addWidget(name, 1);

    auto* version = new QLabel("Version " + Qs(VersionText));
    Paint(*version, colours.panels, colours.versionFont);
    QFont bold = version->font();
    bold.setBold(true);
    version->setFont(bold);
    version->setContentsMargins(6, 0, 6, 0);

    status_->setText(kind == Kind::Startup ? " Loading ..." : " Closing down ...");
    bar_->setRange(0, 100);
    bar_->setValue(0);
    bar_->setTextVisible(false);
    bar_->setFixedHeight(12);

    auto* innerLayout = new QVBoxLayout(inner);
    innerLayout->setContentsMargins(0, 0, 0, 4);
    innerLayout->setSpacing(2);
    innerLayout->addWidget(titlePanel);
    innerLayout->addWidget(version);
    innerLayout->addWidget(status_);
    innerLayout->addWidget(bar_);
    auto* layout = new QVBoxLayout(this);
    // The margin of 5 pixels leaves the frame colour visible as a border round the inner panel.
    layout->setContentsMargins(5, 5, 5, 5);
    layout->addWidget(inner);
}

void TFrmSplash::Begin(double startDays) {
    start_ = startDays;
    bar_->setValue(0);
    // Without a screen the move is left out and the window system chooses the place.
    if (QScreen* screen = QApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
    show();
    raise();
    // Handles the waiting paint events now; otherwise the splash could stay blank until an event
    // loop next ran.
    QApplication::processEvents();
}

// With 0.0002 days expected and 0.00005 gone the bar stands at 25. A run slower than expected
// stays at 100, and a time before the start gives 0. Without an expected duration there is nothing
// to divide by and the bar keeps its value.
void TFrmSplash::Progress(double nowDays) {
    if (expected_ > 0)
        bar_->setValue(std::clamp(int(std::lround((nowDays - start_) / expected_ * 100)), 0, 100));
    QApplication::processEvents();
}

int TFrmSplash::Percent() const {
    return bar_->value();
}
