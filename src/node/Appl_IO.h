#pragma once
// The application object: the ordered steps of start-up and shutdown, the splash
// bookkeeping, and the program's user I/O (dialogs are rendered by a derived class).
#include "core/UserIO.h"

#include <memory>
#include <string>

class tBlocksVerify;
class tCacheDefragmenter;
class tDPTBackground;
class tDPTDownload;
class tDPTFileType;
class tDPTSearch;
class tDPTShare;
class tDPTSharedFile;
class tDPTDataStructuur;
class tHomeConnect;

class TApplIO : public tUserIO {
public:
    explicit TApplIO(std::string home);
    ~TApplIO() override;

    // The first command-line argument, tested for "/upgraded" + version.
    std::string FirstArgument;

    virtual void Startup();
    virtual void Shutdown();

    tDPTDataStructuur* DataStructure() const { return data_.get(); }
    const std::string& Home() const { return home_; }

    // The stored duration moves half way towards the measured one (both in units of
    // 1/100,000 day).
    static int32_t ConvergeDuration(int32_t stored, double elapsedDays);

protected:
    // Runs one step of start-up or shutdown; an exception skips the step only.
    void Guarded(const char* step, const std::function<void()>& work);
    // After each guarded step; the window's splash shows progress and repaints here.
    virtual void SplashProgress() {}
    // Gives the window the tree once everything is built; nothing headless.
    virtual void ShowTree() {}

private:
    std::string home_;
    std::unique_ptr<tHomeConnect> homeConnect_; // from before start-up to the end
    std::unique_ptr<tDPTDataStructuur> data_;
    std::unique_ptr<tDPTBackground> background_;
    std::unique_ptr<tDPTDownload> downloadDriver_;
    std::unique_ptr<tDPTShare> shareDriver_;
    std::unique_ptr<tDPTSharedFile> sharedFileDriver_;
    std::unique_ptr<tDPTFileType> fileTypeDriver_;
    std::unique_ptr<tCacheDefragmenter> defragmenter_;
    std::unique_ptr<tBlocksVerify> blocksVerify_;
    std::unique_ptr<tDPTSearch> searchDriver_;
    double splashStart_ = 0;
};

extern TApplIO* ApplIO;
