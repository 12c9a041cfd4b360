#pragma once
// The widgets of one edit frame: they show the form's fields and write them back before
// the form's own check runs.
#include <QWidget>
#include <memory>

class EditFrame;

class FrameWidget : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    // Widgets -> form, before Accept.
    virtual void Store() = 0;
    // After a failed check: the form's fields again, the focus on the control it names.
    virtual void AfterFailedCheck() {}
};

// The widgets of a form; none for a form this window does not know.
std::unique_ptr<FrameWidget> CreateFrameWidget(EditFrame& frame);

// Shared helpers of the frames.
class QLabel;
QLabel* SectionLabel(const QString& text, QWidget* parent);
