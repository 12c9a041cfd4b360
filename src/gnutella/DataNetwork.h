#pragma once
// The "Network" node: traffic over the last 24 hours and the Stealth mode switch.
#include "core/Data.h"

class TDataNetwork : public TData {
public:
    TDataNetwork();
    bool StealthMode = false;

    void SaveToFile(TextFile& f) override;
    void LoadFromFile(TextFile& f) override;
    void LoadChild(TextFile& f, uint8_t tag) override;
    std::string GetCaption() const override { return "Network"; }
    std::string GetTitle() const override { return "Network"; }
    void BuildDetailPanel(PanelBuilder& panel) override;
    void FillButtonBar(ButtonBar& bar) override;

    void ToggleStealth();
};

class TStatisticLst;

// The 27 rows of six cells of the traffic table, row 0 the header.
using TrafficRows = std::vector<std::vector<std::string>>;
TrafficRows BuildTrafficTable(const TStatisticLst& samples, double now);
