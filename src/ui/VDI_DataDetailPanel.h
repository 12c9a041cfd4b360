#pragma once
// The detail panel of one node: its icons and title, the small text grid, the node's own
// controls and its button bar.
#include "ui/WidgetPanelBuilder.h"

#include <QFrame>
#include <functional>

class QLabel;
class QMenu;
class QScrollArea;
class TData;
class tVdButtonBar;
class tVdStringGrid;

class tVdDataDetailPanel : public QFrame {
    Q_OBJECT
public:
    explicit tVdDataDetailPanel(QWidget* parent = nullptr);

    void Show(TData* node);
    TData* ShownNode() const { return shown_; }
    void AddButtonsToMenu(QMenu& menu) const;
    tVdButtonBar& ButtonBarControl() { return *buttons_; }
    tVdStringGrid& TextGrid() { return *grid_; }
    WidgetPanelBuilder& Builder() { return builder_; }

    // Filling the view (a node without a list) or standing at the top with its own height.
    void SetFillsView(bool fills) { fillsView_ = fills; }

    void SetPanelColour(const QColor& colour);
    void SetTitleFont(const QColor& colour);
    void SetTitleSize(int size);
    void SetButtonBarColour(const QColor& colour);
    void SetTextColour(const QColor& colour);

    // Runs before a node builds its own controls; returns how far they move down.
    std::function<int(TData* node, WidgetPanelBuilder& panel)> decorate;
    // Forget a node that is about to go (the panel shows none afterwards).
    void Forget(const TData* node);

private:
    int TitleHeight() const;

    TData* shown_ = nullptr;
    TData* builtLast_ = nullptr;
    TData* buttonsLast_ = nullptr;
    bool fillsView_ = false;
    QLabel* image1_;
    QLabel* image2_;
    QLabel* title_;
    tVdStringGrid* grid_;
    QScrollArea* scroll_;
    QWidget* area_;
    tVdButtonBar* buttons_;
    WidgetPanelBuilder builder_;
    int titleSize_ = 24;
};
