#pragma once
// A bar of up to 12 buttons on each side; the owner decides which are enabled.
#include "core/Presentation.h"

#include <QFrame>
#include <functional>
#include <vector>

class QMenu;
class QPushButton;

using tEnableDisableButtonEvent = std::function<void(int buttonId, bool& enabled)>;

class tVdButtonBar : public QFrame, public ButtonBar {
    Q_OBJECT
public:
    static constexpr int MaxButtonsASide = 12;

    explicit tVdButtonBar(QWidget* parent = nullptr);

    void AddLeft(const std::string& caption, int id, std::function<void()> handler,
                 int widthClass) override;
    void AddRight(const std::string& caption, int id, std::function<void()> handler,
                  int widthClass) override;
    void Clear();
    void RefreshButtonStates();
    // Left buttons with an id below 100, as menu items.
    void AddToMenu(QMenu& menu) const;

    tEnableDisableButtonEvent onEnableDisable;

    static int WidthOfClass(int widthClass);
    int LeftCount() const { return int(left_.size()); }
    int RightCount() const { return int(right_.size()); }
    // The button with the id, none when there is none.
    QPushButton* Button(int id) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Entry {
        QPushButton* button;
        int id;
        std::function<void()> handler;
    };
    QPushButton* MakeButton(const std::string& caption, int id, int widthClass,
                            std::function<void()> handler);
    void Place();

    std::vector<Entry> left_, right_;
};
