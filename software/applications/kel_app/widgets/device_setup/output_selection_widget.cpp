/*
 * Finds the adapters that carry the stored device output MAC and offers a check box for each,
 * ticked at first. A box has two numbers: its position among the boxes, which the setters take,
 * and the adapter index kept in outputId. The boxes are built once, in the constructor, so a
 * preference changed later does not alter them.
 */
#include "output_selection_widget.h"

#include "edmx/edmx_common/platform/network_adapters.h"
#include "kel_app/main/services/preferences_manager.h"

#include <QBoxLayout>

QVector<int> outputInterfaceIndexes()
{
    QVector<int> indexes;
    const PreferencesManager* preferences = PreferencesManager::instance();
    // Only the low 48 bits, the width of a MAC, are compared; without preferences the result is an
    // empty list.
    const uint64_t stored =
        (preferences ? preferences->value(PreferencesManager::T6OutputInterface).toULongLong() : 0) & 0xFFFFFFFFFFFFull;
    if (stored == 0)
        return indexes;
    for (int i = 0; i < NetworkAdapters::count(); ++i) {
        uint64_t mac = 0;
        for (uint8_t byte : NetworkAdapters::macAddress(i))
            mac = mac << 8 | byte;
        // No break here: adapters that share the MAC are all listed.
        if (mac == stored)
            indexes.append(i);
    }
    return indexes;
}

OutputSelectionWidget::OutputSelectionWidget(int orientation, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QBoxLayout(orientation == 1 ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, this);
    layout->setContentsMargins(0, 0, 0, 0);
    const QVector<int> outputs = outputInterfaceIndexes();
    for (int n = 0; n < outputs.size(); ++n) {
        auto* box = new OutputSelectionCheckBox(tr("OP %1").arg(n + 1), this);
        box->setChecked(true);
        box->outputId = uint32_t(outputs.at(n));
        // Connected after the initial tick, so that tick is not reported as a change.
        connect(box, &QCheckBox::toggled, this, &OutputSelectionWidget::outputSelectionChanged);
        m_boxes.append(box);
        layout->addWidget(box);
    }
}

QVector<uint64_t> OutputSelectionWidget::selectedOutputs() const
{
    QVector<uint64_t> positions;
    for (int i = 0; i < m_boxes.size(); ++i) {
        if (m_boxes.at(i)->isChecked())
            positions.append(uint64_t(i));
    }
    return positions;
}

// With boxes for adapters 2 and 5 and only the second ticked, this gives 5 where selectedOutputs
// gives 1.
QVector<uint64_t> OutputSelectionWidget::selectedOutputIds() const
{
    QVector<uint64_t> ids;
    for (const OutputSelectionCheckBox* box : m_boxes) {
        if (box->isChecked())
            ids.append(box->outputId);
    }
    return ids;
}

// A position outside the boxes is ignored. A disabled box keeps its tick and still counts as
// selected.
void OutputSelectionWidget::setOutputEnabled(int position, bool enabled)
{
    if (position >= 0 && position < m_boxes.size())
        m_boxes.at(position)->setEnabled(enabled);
}

void OutputSelectionWidget::setOutputToolTip(int position, const QString& text)
{
    if (position >= 0 && position < m_boxes.size())
        m_boxes.at(position)->setToolTip(text);
}
