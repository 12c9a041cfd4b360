#pragma once
// The 22 by 22 pictures that the tree and the detail panels show by image index.
#include <QIcon>
#include <QPixmap>

namespace ImageList {
constexpr int Size = 22;
QIcon Icon(int index);
QPixmap Pixmap(int index);
// The program's own icon (window, tray, splash).
QIcon ProgramIcon();
} // namespace ImageList
