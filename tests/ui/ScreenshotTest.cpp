// Pictures of the main window on every top-level branch and of every dialog, at the two
// smallest screens the window is made for, written to the build folder. Every text on
// them must fit its control and every control its parent: nothing is clipped.
#include "DialogDriver.h"
#include "WindowFixture.h"

#include "core/Branches.h"
#include "downloads/CleanupDownloads.h"
#include "downloads/DownloadLst.h"
#include "downloads/RecentDownloadLst.h"
#include "gnutella/DataNetwork.h"
#include "gnutella/DataSystem.h"
#include "search/ExcludeFileLst.h"
#include "search/FrameEditSearch.h"
#include "search/SearchLst.h"
#include "sharing/DPT_SharedFile.h"
#include "sharing/FileTypeLst.h"
#include "sharing/FrameEditFileType.h"
#include "sharing/FrameEditShare.h"
#include "sharing/FrameMoveSharedFile.h"
#include "sharing/FrameOptionsFileLibrary.h"
#include "sharing/FrameRenameSharedFile.h"
#include "sharing/FrameSettingsUploadChart.h"
#include "sharing/FrameSortSharedFiles.h"
#include "sharing/ShareLst.h"
#include "sharing/SharedFile.h"
#include "sharing/SharedFileLst.h"
#include "sharing/UploadChart.h"
#include "ui/VDI_DataTreeView.h"
#include "web/DataVandrel.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QScrollArea>
#include <fstream>

namespace {
// Brings up the main window and the dialogs at a given size, saves a picture of each and fails if
// something on it is cut off. Each picture goes through Shoot, which lets the window settle, grabs
// it and then has Clipped measure its controls. A modal window is photographed from a DialogDriver
// step, because the call that opens it returns only once the step has closed it. The shared file
// is added after the pictures of the branches, since the rename and move dialogs need a real file.
QString ShotDirectory() {
    const QString path = QCoreApplication::applicationDirPath() + "/../screenshots";
    QDir().mkpath(path);
    return path;
}

// Inside a scroll area a control may lie beyond the view: the view scrolls to it.
bool InsideScrollArea(const QWidget& w) {
    // Starts at the parent, so a scroll area does not count as lying inside itself and must still
    // fit its own parent.
    for (QWidget* p = w.parentWidget(); p; p = p->parentWidget())
        if (qobject_cast<QScrollArea*>(p)) return true;
    return false;
}

// Texts that do not fit their control, and controls that stick out of their parent.
QStringList Clipped(QWidget& top) {
    QStringList faults;
    for (QWidget* w : top.findChildren<QWidget*>()) {
        // Leaves out controls hidden within this window and children that are windows of their
        // own, whose position is not relative to a parent's area.
        if (!w->isVisibleTo(&top) || w->isWindow()) continue;
        const QString name = w->metaObject()->className() + QString(" ") + w->objectName();
        if (auto* label = qobject_cast<QLabel*>(w);
            label && !label->wordWrap() && !label->text().isEmpty() && label->pixmap().isNull()) {
            const QSize need = label->sizeHint();
            // Allows one pixel for rounding: a label 80 wide that needs 81 passes, one that needs
            // 82 is reported. Wrapping labels are left out above, as their height depends on their
            // width.
            if (need.width() > label->width() + 1 || need.height() > label->height() + 1)
                faults << name + " '" + label->text() + "' needs " +
                              QString("%1x%2").arg(need.width()).arg(need.height()) + " has " +
                              QString("%1x%2").arg(label->width()).arg(label->height());
        }
        if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            // Compares the bare text with the whole width of the button; margins and height are
            // not considered.
            const int need = button->fontMetrics().horizontalAdvance(button->text());
            if (need > button->width()) faults << name + " '" + button->text() + "' too narrow";
        }
        QWidget* parent = w->parentWidget();
        // Reports a control that is partly outside its parent. In a parent 100 wide, a child at x
        // 90 with width 20 is reported, while one at x 200 does not touch the parent and is passed
        // over.
        if (parent && !InsideScrollArea(*w) && !parent->rect().contains(w->geometry()) &&
            w->geometry().intersects(parent->rect()) &&
            parent->rect().intersected(w->geometry()) != w->geometry())
            faults << name + " sticks out of " + parent->metaObject()->className() +
                          QString(" (%1,%2 %3x%4 in %5x%6)")
                              .arg(w->x())
                              .arg(w->y())
                              .arg(w->width())
                              .arg(w->height())
                              .arg(parent->width())
                              .arg(parent->height());
    }
    return faults;
}

class ScreenshotTest : public WindowFixture, public ::testing::WithParamInterface<QSize> {
protected:
    // Puts the size into the file name, as in main-home-1280x800.png, so that the runs for the two
    // sizes do not overwrite each other's pictures.
    QString Suffix() const {
        return QString("%1x%2").arg(GetParam().width()).arg(GetParam().height());
    }
    void Shoot(QWidget& widget, const QString& name) {
        io->RefreshStatusBar(); // its process may not have been drawn yet
        // Lets pending layout and paint events finish; otherwise the picture and the measured
        // sizes could still be those from before a resize or a change of branch.
        QApplication::processEvents();
        EXPECT_TRUE(widget.grab().save(ShotDirectory() + "/" + name + "-" + Suffix() + ".png"));
        // A fault is an EXPECT failure, so the remaining pictures are still taken and one run
        // lists all the faults.
        const QStringList faults = Clipped(widget);
        EXPECT_TRUE(faults.isEmpty())
            << name.toStdString() << ": " << faults.join("; ").toStdString();
    }
    // Opens a dialog through the user I/O object, photographs it and cancels it.
    void ShootDialog(EditFrame& frame, const QString& name) {
        DialogDriver driver;
        driver.Then([&](QWidget& dialog) {
            Shoot(dialog, name);
            dialog.close();
        });
        // Waits until the step above has closed the dialog, so the references the step captures
        // stay valid while it runs.
        io->Dialog(frame);
        // A step left over means that no modal window appeared.
        EXPECT_TRUE(driver.Done()) << name.toStdString();
    }
};
} // namespace

TEST_P(ScreenshotTest, MainWindowOnEveryBranchAndEveryDialog) {
    StartNode();
    // The window exists only after StartNode, so the size is set here and holds for all the branch
    // pictures.
    main->resize(GetParam());
    const std::pair<TData*, QString> branches[] = {
        {Branches.root, "home"},
        {Branches.searches, "search"},
        {Branches.downloads, "downloads"},
        {Branches.shares, "shares"},
        {Branches.library, "library"},
        {Branches.network, "network"},
        {Branches.recentDownloads, "recent"},
        {Branches.excludedFiles, "excluded"},
        {Branches.uploadChart, "uploadchart"},
        {Branches.fileTypes, "filetypes"},
        {Branches.system, "system"},
    };
    for (const auto& [branch, name] : branches) {
        // Stops the test at a missing branch, before ShowBranch is given a null pointer.
        ASSERT_NE(branch, nullptr) << name.toStdString();
        main->ShowBranch(branch);
        Shoot(*main, "main-" + name);
    }

    TFrameEditSearch search = TFrameEditSearch::ForNewSearch();
    ShootDialog(search, "dialog-search");
    TFrameEditShare share("Add a new share");
    share.SetDrive("/");
    ShootDialog(share, "dialog-share");
    TFrameEditFileType type = TFrameEditFileType::ForNewType();
    ShootDialog(type, "dialog-filetype");
    TFrameSettingsFileTypeLst typeSettings;
    ShootDialog(typeSettings, "dialog-filetype-settings");
    TFrameSortSharedFiles sort(0);
    ShootDialog(sort, "dialog-sort");
    TFrameOptionsFileLibrary library;
    ShootDialog(library, "dialog-library-settings");
    TFrameCleanupDownloads cleanup(*Branches.downloads);
    ShootDialog(cleanup, "dialog-cleanup");
    TFrameSettingsUploadChart chart;
    ShootDialog(chart, "dialog-chart-settings");

    // A library file for the rename and move dialogs, and for the library's list.
    const std::string file = home + "Download/holiday pictures.zip";
    // The stream is a temporary that closes at the end of the statement, so the bytes are on disk
    // before AddFile is called.
    std::ofstream(file) << "some bytes of a shared file";
    const uint32_t index = DPTSharedFile->AddFile(file, "", DPTSharedFile->AllocateIndex());
    // Looks the file up by the index AddFile returned; both dialogs below take the object by
    // reference, hence the null check.
    TSharedFile* shared = DPTSharedFile->FindFileByIndex(index);
    ASSERT_NE(shared, nullptr);
    // The library was photographed before without this file; now its list has a row to measure.
    main->ShowBranch(Branches.library);
    Shoot(*main, "main-library-file");
    TFrameRenameSharedFile rename(*shared);
    ShootDialog(rename, "dialog-rename");
    TFrameMoveSharedFile move(*shared);
    ShootDialog(move, "dialog-move");

    // One driver serves the three windows in turn. Each step is queued just before the call that
    // opens its window.
    DialogDriver driver;
    driver.Then([&](QWidget& d) {
        Shoot(d, "question-exit");
        d.close();
    });
    // Only the look of the question matters here, so the answer is ignored.
    io->ConfirmExit();
    driver.Then([&](QWidget& d) {
        Shoot(d, "error");
        d.close();
    });
    io->Error("Could not rename", "It was not possible to rename this file",
              "The name already exists or is invalid.");
    driver.Then([&](QWidget& d) {
        Shoot(d, "message");
        d.close();
    });
    io->Message("Upgraded", "Vandrel has been succesfully upgraded to version 3.3",
                "You are now running Vandrel 3.3.");
    EXPECT_TRUE(driver.Done());
}

// Runs the whole test once for each size, with a node started anew.
INSTANTIATE_TEST_SUITE_P(Screens, ScreenshotTest,
                         ::testing::Values(QSize(1280, 800), QSize(1024, 700)),
                         [](const auto& info) {
                             // Names the runs 1280x800 and 1024x700. GoogleTest allows only
                             // letters, digits and underscores here, so the sizes are joined with
                             // an x.
                             return std::to_string(info.param.width()) + "x" +
                                    std::to_string(info.param.height());
                         });
