/*
 * Keeps a combo box filled from a sorted set of resolutions, with at most one extra entry after
 * them. Both setters change the items and the selection with the child's signals blocked, then
 * report the outcome once through currentResolutionChanged. A pick by the user reaches the same
 * signal through the index change connected in the constructor.
 */
#include "widgets/video_input/input_resolution_combo_box.h"

#include <QSignalBlocker>

using namespace VideoInput;

InputResolutionComboBox::InputResolutionComboBox(QWidget *parent)
    : ProxyWidget<QComboBox>(parent)
{
    connect(child(), QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this] { emit currentResolutionChanged(currentResolution()); });
}

void InputResolutionComboBox::addItem(const QSize &size)
{
    child()->addItem(resolutionText(size), size);
}

void InputResolutionComboBox::removeExtraItem()
{
    // m_extra can still be set after setResolutions() rebuilt the list without its item, so the
    // count decides too: with 5 resolutions and 6 items the item at index 5 goes, with 5 items
    // none.
    if (m_extra && child()->count() > int(m_resolutions.size()))
        child()->removeItem(child()->count() - 1);
}

void InputResolutionComboBox::setResolutions(const ResolutionSet &resolutions)
{
    if (std::equal(resolutions.begin(), resolutions.end(), m_resolutions.begin(), m_resolutions.end()))
        return;
    const QSize remembered = currentResolution();
    m_resolutions = resolutions;
    {
        const QSignalBlocker blocker(child());
        child()->clear();
        for (const QSize &size : m_resolutions)
            addItem(size);
        // If the remembered size fits neither case, the box stays on the first item, which Qt
        // selects when an empty box is filled.
        if (m_resolutions.count(remembered)) {
            child()->setCurrentIndex(child()->findData(remembered));
        } else if (m_extra && *m_extra == remembered) {
            addItem(remembered);
            child()->setCurrentIndex(child()->count() - 1);
        }
    }
    emit currentResolutionChanged(currentResolution());
}

void InputResolutionComboBox::setCurrentResolution(const QSize &size)
{
    {
        const QSignalBlocker blocker(child());
        removeExtraItem();
        if (m_resolutions.count(size)) {
            m_extra.reset();
            child()->setCurrentIndex(child()->findData(size));
        } else {
            m_extra = size;
            addItem(size);
            child()->setCurrentIndex(child()->count() - 1);
        }
    }
    emit currentResolutionChanged(currentResolution());
}

QSize InputResolutionComboBox::currentResolution() const
{
    const int index = child()->currentIndex();
    return index < 0 ? QSize() : child()->itemData(index).toSize();
}
