#pragma once
// The busy window of long operations: a title, an explanation and a progress bar.
#include <QDialog>

class QLabel;
class QProgressBar;

class TFrmBusy : public QDialog {
    Q_OBJECT
public:
    explicit TFrmBusy(QWidget* parent = nullptr);

    void BusyShow(const QString& caption, const QString& title, const QString& explanation,
                  int maximum);
    // Shows the window, sets the bar and lets the message loop run.
    void BusyProgress(int position);
    void BusyHide();
    int Position() const;

private:
    QLabel* title_;
    QLabel* explanation_;
    QProgressBar* bar_;
};
