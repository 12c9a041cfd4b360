#pragma once
// The upgrade wizard's window: the page's title and lines, the download page's bar and the
// page's buttons, redrawn whenever the wizard changes; it closes when the wizard closes.
#include <QDialog>

#include <vector>

class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class tUpgradeWizard;

class TFrmWizard : public QDialog {
    Q_OBJECT
public:
    TFrmWizard(tUpgradeWizard& wizard, QWidget* parent = nullptr);
    ~TFrmWizard() override;

    // Shows the window until the wizard closes.
    void Run();
    // The window as the wizard is now.
    void Redraw();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void reject() override;

private:
    tUpgradeWizard& wizard_;
    QLabel* title_;
    QVBoxLayout* lines_;
    QProgressBar* bar_;
    QHBoxLayout* buttons_;
    std::vector<QWidget*> drawn_;
};
