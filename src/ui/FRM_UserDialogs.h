#pragma once
// The Question, Message and Error windows: a picture, a title line, an explanation and
// the buttons with their ids and keys.
#include <QDialog>

class tVdButtonBar;

enum class UserDialogKind { Question, Message, Error };

class TFrmUserDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int NoId = 98;
    static constexpr int YesId = 99;

    TFrmUserDialog(UserDialogKind kind, const QString& caption, const QString& title,
                   const QString& explanation, QWidget* parent = nullptr);

    // Runs modally; the id of the button that closed it (98 when closed otherwise).
    int Run();
    tVdButtonBar& Buttons() { return *buttons_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Close(int id);

    UserDialogKind kind_;
    tVdButtonBar* buttons_;
    int result_ = NoId;
};
