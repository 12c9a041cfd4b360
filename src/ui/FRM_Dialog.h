#pragma once
// The OK/Cancel window that hosts an edit frame. OK writes the widgets into the form and
// runs its check; a failed check keeps the window open.
#include <QDialog>
#include <memory>

class EditFrame;
class FrameWidget;
class tVdButtonBar;

class TFrmDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int CancelId = 98;
    static constexpr int OkId = 99;

    TFrmDialog(EditFrame& frame, std::unique_ptr<FrameWidget> widgets, QWidget* parent = nullptr);
    ~TFrmDialog() override;

    // Runs modally; true when it closed with OK.
    bool Run();
    void PressOk();
    void PressCancel();
    FrameWidget& Widgets() { return *widgets_; }
    tVdButtonBar& Buttons() { return *buttons_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    EditFrame& frame_;
    std::unique_ptr<FrameWidget> widgets_;
    tVdButtonBar* buttons_;
};
