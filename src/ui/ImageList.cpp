#include "ui/ImageList.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <map>

namespace {
// The standard picture that stands for each image index of the nodes.
QStyle::StandardPixmap StandardFor(int index) {
    switch (index) {
    case 1:  // search list
    case 11: // search
        return QStyle::SP_FileDialogContentsView;
    case 2: // downloads
        return QStyle::SP_ArrowDown;
    case 3: // shares
        return QStyle::SP_DirLinkIcon;
    case 4: // share
        return QStyle::SP_DirIcon;
    case 5: // file library
        return QStyle::SP_DirOpenIcon;
    case 6: // file types
        return QStyle::SP_FileDialogListView;
    case 7: // network
        return QStyle::SP_DriveNetIcon;
    case 9: // system
        return QStyle::SP_ComputerIcon;
    case 12: // library file
    case 17: // search result
        return QStyle::SP_FileIcon;
    case 13: // file type
        return QStyle::SP_FileDialogDetailedView;
    case 14: // recent downloads
        return QStyle::SP_DialogApplyButton;
    case 15: // excluded files
        return QStyle::SP_DialogCancelButton;
    case 16: // upload chart
        return QStyle::SP_ArrowUp;
    default:
        return QStyle::SP_FileDialogInfoView;
    }
}

QPixmap DrawProgramIcon(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0, 128, 255));
    p.setPen(QPen(QColor(0, 0, 160), size / 16.0));
    p.drawEllipse(QRectF(size * 0.05, size * 0.05, size * 0.9, size * 0.9));
    QFont font("Times New Roman");
    font.setBold(true);
    font.setItalic(true);
    font.setPixelSize(int(size * 0.7));
    p.setFont(font);
    p.setPen(QColor(255, 255, 0));
    p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, "V");
    return pixmap;
}
} // namespace

namespace ImageList {
QIcon Icon(int index) {
    if (index == 0) return ProgramIcon();
    // The style draws its pictures anew at each request (decoding them from its
    // resources), and the panels ask at every refresh of their node.
    static std::map<int, QIcon> icons;
    auto it = icons.find(index);
    if (it == icons.end())
        it = icons.emplace(index, QApplication::style()->standardIcon(StandardFor(index))).first;
    return it->second;
}

QPixmap Pixmap(int index) {
    static std::map<int, QPixmap> pixmaps;
    auto it = pixmaps.find(index);
    if (it == pixmaps.end()) it = pixmaps.emplace(index, Icon(index).pixmap(Size, Size)).first;
    return it->second;
}

QIcon ProgramIcon() {
    static const QIcon icon = [] {
        QIcon i;
        for (int size : {16, 22, 32, 48, 64})
            i.addPixmap(DrawProgramIcon(size));
        return i;
    }();
    return icon;
}
} // namespace ImageList
