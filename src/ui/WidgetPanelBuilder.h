#pragma once
// The model's detail panel calls, turned into widgets on the panel's free area.
#include "core/Presentation.h"

#include <QColor>
#include <QPointer>
#include <QWidget>
#include <vector>

class WidgetPanelBuilder : public PanelBuilder {
public:
    explicit WidgetPanelBuilder(QWidget& area) : area_(area) {}

    // Frees every control (last first); handles start again from 1.
    void Clear();
    // Controls placed on the free area itself move down by this much (room for a chart).
    void SetTopOffset(int offset) { topOffset_ = offset; }
    // The text colour of labels that ask for none, on the free area.
    void SetTextColour(const QColor& colour) { textColour_ = colour; }
    QWidget* Control(int handle) const;
    // A control of the window's own on the free area, freed with the node's controls.
    int AddWidget(QWidget* control, int left, int top);
    int Count() const { return int(controls_.size()); }

    int AddLabel(int parent, int left, int top, const std::string& text,
                 const PanelFont& font = {}) override;
    int AddFramedPanel(int parent, int left, int top, int width, int height,
                       uint32_t background) override;
    int AddTextGrid(int parent, int left, int top, int width, int height, int columns,
                    int rows) override;
    void SetGridColumnWidth(int grid, int column, int width) override;
    void SetGridCell(int grid, int column, int row, const std::string& text) override;
    int AddLink(int parent, int left, int top, const std::string& text,
                const std::string& url) override;
    int AddGauge(int parent, int left, int top, int width, int height, int percent) override;
    void SetGauge(int gauge, int percent) override;
    void SetText(int control, const std::string& text) override;
    void OnDoubleClick(int control, std::function<void()> handler) override;
    void SetVisible(int control, bool visible) override;

private:
    QWidget* Parent(int handle) const;
    int Add(QWidget* control, int parent, int left, int top);
    QColor DefaultTextOn(int parent) const;
    // The holders of a control that grew grow with it.
    void Grown(QWidget* control);
    void Fit(class tVdStringGrid* grid);

    QWidget& area_;
    std::vector<QPointer<QWidget>> controls_;
    int topOffset_ = 0;
    QColor textColour_ = Qt::black;
};
