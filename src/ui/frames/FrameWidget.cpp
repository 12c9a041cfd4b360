/*
 * Picks the widgets for a form by its concrete type and offers a small label helper to the frames.
 * Most frames receive the form itself by reference, so it must outlive them. The cleanup and
 * upload chart forms instead share RadioGroupFrame, which gets a title, items, an index and a
 * size.
 */
#include "ui/frames/FrameWidget.h"
#include "downloads/CleanupDownloads.h"
#include "search/FrameEditSearch.h"
#include "sharing/FrameEditFileType.h"
#include "sharing/FrameEditShare.h"
#include "sharing/FrameMoveSharedFile.h"
#include "sharing/FrameOptionsFileLibrary.h"
#include "sharing/FrameRenameSharedFile.h"
#include "sharing/FrameSettingsUploadChart.h"
#include "sharing/FrameSortSharedFiles.h"
#include "ui/frames/ChoiceFrames.h"
#include "ui/frames/EditSearchFrame.h"
#include "ui/frames/EditShareFrame.h"
#include "ui/frames/FileTypeFrames.h"
#include "ui/frames/LibraryFrames.h"

#include <QLabel>

// The font and palette getters give the label's current values, so each changed copy has to be set
// again to take effect. With a parent given, Qt deletes the label along with it.
QLabel* SectionLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, Qt::blue);
    label->setPalette(p);
    return label;
}

// The first cast that succeeds wins, so a form class derived from another one listed here would
// have to be tested before its base. A form that matches no cast ends in nullptr, which the caller
// must expect.
std::unique_ptr<FrameWidget> CreateFrameWidget(EditFrame& frame) {
    if (auto* f = dynamic_cast<TFrameEditSearch*>(&frame))
        return std::make_unique<EditSearchFrame>(*f);
    if (auto* f = dynamic_cast<TFrameEditShare*>(&frame))
        return std::make_unique<EditShareFrame>(*f);
    if (auto* f = dynamic_cast<TFrameSortSharedFiles*>(&frame))
        return std::make_unique<SortSharedFilesFrame>(*f);
    if (auto* f = dynamic_cast<TFrameOptionsFileLibrary*>(&frame))
        return std::make_unique<OptionsFileLibraryFrame>(*f);
    if (auto* f = dynamic_cast<TFrameRenameSharedFile*>(&frame))
        return std::make_unique<RenameSharedFileFrame>(*f);
    if (auto* f = dynamic_cast<TFrameMoveSharedFile*>(&frame))
        return std::make_unique<MoveSharedFileFrame>(*f);
    if (auto* f = dynamic_cast<TFrameEditFileType*>(&frame))
        return std::make_unique<EditFileTypeFrame>(*f);
    if (auto* f = dynamic_cast<TFrameSettingsFileTypeLst*>(&frame))
        return std::make_unique<SettingsFileTypeLstFrame>(*f);
    if (auto* f = dynamic_cast<TFrameCleanupDownloads*>(&frame))
        return std::make_unique<RadioGroupFrame>(
            f->rgCleanup.caption, f->rgCleanup.items, f->rgCleanup.itemIndex,
            QSize(TFrameCleanupDownloads::Width, TFrameCleanupDownloads::Height));
    // The title and size are fixed here; the items and the index come from the form.
    if (auto* f = dynamic_cast<TFrameSettingsUploadChart*>(&frame))
        return std::make_unique<RadioGroupFrame>("Sort chart on", f->Items, f->rgSortChart,
                                                 QSize(280, 130));
    return nullptr;
}
