/*
 * Shows a list of choices as radio buttons and writes the chosen position back into the caller's
 * integer when Store runs.
 */
#include "ui/frames/ChoiceFrames.h"

#include "ui/QtText.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QGroupBox>
#include <QRadioButton>

RadioGroupFrame::RadioGroupFrame(const std::string& caption, const std::vector<std::string>& items,
                                 int& itemIndex, QSize size)
    : itemIndex_(itemIndex), group_(new QButtonGroup(this)) {
    setMinimumSize(size);
    auto* box = new QGroupBox(Qs(caption));
    auto* boxLayout = new QVBoxLayout(box);
    for (size_t i = 0; i < items.size(); ++i) {
        auto* radio = new QRadioButton(Qs(items[i]));
        // The id is the item's position, so the group answers in the caller's own index.
        group_->addButton(radio, int(i));
        boxLayout->addWidget(radio);
    }
    boxLayout->addStretch(1);
    // An index outside the list finds no button and leaves nothing chosen; checkedId() is then -1.
    if (QAbstractButton* chosen = group_->button(itemIndex)) chosen->setChecked(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addWidget(box);
}

void RadioGroupFrame::Store() {
    itemIndex_ = group_->checkedId();
}
