// The upgrade wizard's window: it shows the wizard's page and closes with it.
#include "ui/FRM_Wizard.h"
#include "web/UpgradeWizard.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {
QStringList Captions(const TFrmWizard& window) {
    QStringList captions;
    // The captions are read before the window is shown, when isVisible would be false for every
    // button. isHidden is true only for those hidden on purpose.
    for (const QPushButton* button : window.findChildren<QPushButton*>())
        if (!button->isHidden()) captions << button->text();
    return captions;
}

QStringList Lines(const TFrmWizard& window) {
    QStringList lines;
    for (const QLabel* label : window.findChildren<QLabel*>())
        lines << label->text();
    return lines;
}
} // namespace

TEST(WizardWindow, ShowsTheConfirmPageAndClosesWithCancel) {
    QTemporaryDir program;
    tUpgradeWizard wizard(program.path().toStdString() + "/", "no-keys.pub");
    ASSERT_EQ(wizard.Page(), UpgradePage::Confirm);
    TFrmWizard window(wizard);
    EXPECT_EQ(window.windowTitle(), "Upgrade Vandrel");
    // The whole list is compared, so an extra visible button or another order fails too.
    EXPECT_EQ(Captions(window), QStringList({"Cancel", "Next >>"}));
    const QStringList lines = Lines(window);
    EXPECT_TRUE(lines.contains(QString::fromStdString(wizard.Title())));
    EXPECT_TRUE(lines.contains("You are about to upgrade your version of Vandrel."));
    // Asks whether the bar would show if the window did, which works on a window not yet open.
    EXPECT_FALSE(window.findChild<QProgressBar*>()->isVisibleTo(&window))
        << "the bar belongs to the download page";

    // Queued before Run, because Run blocks until the window closes and the click has to happen
    // meanwhile.
    QTimer::singleShot(0, &window, [&] {
        for (QPushButton* button : window.findChildren<QPushButton*>())
            if (button->text() == "Cancel") QTest::mouseClick(button, Qt::LeftButton);
    });
    window.Run();
    // Both sides are checked: the click must reach the wizard, and the wizard's closing must take
    // the window with it.
    EXPECT_TRUE(wizard.Closed());
    EXPECT_FALSE(window.isVisible());
}

TEST(WizardWindow, EscapeIsTheWizardsCancel) {
    QTemporaryDir program;
    tUpgradeWizard wizard(program.path().toStdString() + "/", "no-keys.pub");
    TFrmWizard window(wizard);
    // The key goes to the window itself, not to a button.
    QTimer::singleShot(0, &window, [&] { QTest::keyClick(&window, Qt::Key_Escape); });
    window.Run();
    EXPECT_TRUE(wizard.Closed());
}
