#pragma once
// One file being fetched, with its sources as children (each a TDownload_Node).
#include "core/Data.h"

#include <memory>

struct HitOffer;
class TDownloadBlockLst;
class tSpeedStatistics;

enum DownloadState : uint8_t {
    DownloadActive = 0,
    DownloadCancelling = 1,
    DownloadFinishing = 2,
    DownloadCompleted = 3
};

class TDownload : public TData {
public:
    static constexpr int MaxNodes = 250;
    static constexpr int MaxUntestedNodes = 50;
    // Above this many nodes a bad one makes room for a new one.
    static constexpr int BadNodeRoomFrom = 100;

    TDownload();
    // Frees the sources first (their connections report while the ranges still exist),
    // then, while the program runs, lets the verification queue forget the pieces.
    ~TDownload() override;

    int32_t FileSize = 0;
    double StartTime;
    int32_t Id = -1; // 0..999999 once the first connection starts; names the cache files
    int32_t Downloaded = 0;
    uint8_t State = DownloadActive;
    std::string Directory; // empty: the default download directory
    int32_t LibraryIndex = 0;
    uint32_t Reserved = 0;
    std::string Hash;
    double LastSourceSearch; // not saved
    std::unique_ptr<tSpeedStatistics> Speed;
    std::unique_ptr<TDownloadBlockLst> Blocks; // built on first use
    std::string FileName;                      // set through SetFileName
    std::string ShortName;

    void SetFileName(const std::string& name);
    // Adds the announcing node as a source when the offer is this download's file.
    void AddSourceIfMatching(const HitOffer& offer);
    // The user's cancel: the download goes and its file no longer shows in searches.
    void CancelDownload();
    // State 1 without the exclusion (cleanup, the driver).
    void SetCancelling();

    int UsableNodeCount() const;
    int BusyNodeCount() const;
    double GetSpeed() const; // bytes per second
    std::string CachePrefix() const;
    TDownloadBlockLst& GetBlocks();
    int Percentage() const; // the shown one

    // Record: the fields, then the sources, then tag 0. At load Downloaded is taken from the
    // cache files and, for an active download, the ranges are built from them.
    void SaveToFile(TextFile& f) override;
    void LoadFromFile(TextFile& f) override;
    void LoadChild(TextFile& f, uint8_t tag) override;
    // Orders the sources: mode 1 by AttemptScore, ties by Quality the other way round.
    bool CompareChildren(int mode, const TData* x, const TData* y) const override;

    std::string GetCaption() const override;
    std::string GetTitle() const override;
    int GetDetailColWidth(int column) const override;
    std::string GetDetailCell(int column, int row, int& style) const override;
    void BuildDetailPanel(PanelBuilder& panel) override;
    void UpdateDetailPanel(PanelBuilder& panel) override;
    void FillButtonBar(ButtonBar& bar) override;
    bool IsButtonEnabled(int buttonId) const override;
    std::string GetCellText(int column) const override;
    void KeyPressed(char key) override;

    // The text of the "Speed" column and detail cell.
    std::string SpeedText() const;

private:
    struct PanelControls {
        int gauge = 0, name = 0, percentage = 0;
    } panel_;
};
