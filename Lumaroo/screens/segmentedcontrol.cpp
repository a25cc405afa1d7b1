/*
 * Shows a row of checkable buttons in an exclusive group whose ids are the segment positions. The
 * group itself holds the selection, so the index is read from it and not stored a second time.
 */
#include "Lumaroo/screens/segmentedcontrol.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>

SegmentedControl::SegmentedControl(QWidget *parent)
    : QWidget(parent), m_group(new QButtonGroup(this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_group->setExclusive(true);
    // idClicked follows a click and not setChecked, which keeps changes made in code silent.
    connect(m_group, &QButtonGroup::idClicked, this, [this] { emit valueChanged(); });
}

void SegmentedControl::setSegments(const QStringList &titles)
{
    // Read before the buttons go, as the selection is lost with them. If index 2 was selected and
    // only two titles come in, no button has that id and nothing ends up selected.
    const int selected = selectedSegmentIndex();
    for (QAbstractButton *button : m_group->buttons()) {
        m_group->removeButton(button);
        delete button;
    }
    m_titles = titles;
    for (int i = 0; i < titles.size(); ++i) {
        auto *button = new QPushButton(titles[i], this);
        button->setCheckable(true);
        button->setObjectName(QStringLiteral("segment%1").arg(i));
        m_group->addButton(button, i);
        layout()->addWidget(button);
    }
    setSelectedSegmentIndex(selected);
}

int SegmentedControl::selectedSegmentIndex() const
{
    return m_group->checkedId();
}

void SegmentedControl::setSelectedSegmentIndex(int index)
{
    if (QAbstractButton *button = m_group->button(index)) {
        button->setChecked(true);
        return;
    }
    // An exclusive group cannot uncheck its last button; lift exclusivity for a moment.
    m_group->setExclusive(false);
    for (QAbstractButton *button : m_group->buttons())
        button->setChecked(false);
    m_group->setExclusive(true);
}
