/*
 * Shows the offered video modes as a grid of check boxes and turns the ticked boxes back into a
 * set of modes. EdidResolutionsWidget builds its group boxes once, in its constructor, and keeps a
 * map from mode to check box. EdidWidget puts that table in a scroll area and reads or writes the
 * selection only through the map, so a combination without an entry there can be neither selected
 * nor reported. Size hints drive the layout: a font change realigns the label columns, and a
 * layout request resets the scroll area's height limit.
 */
#include "widgets/video_input/edid_widget.h"

#include "containers/semi_scroll_area.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <numeric>

using ShowObjects::EdidResolution;

std::pair<uint32_t, uint32_t> edidAspectRatio(const EdidResolution &mode)
{
    // With both sides zero the divisor would be 0, so this return must come before the divisions.
    if (mode.hRes == 0 || mode.vRes == 0 || mode.rate == 0.0f)
        return {0, 0};
    const uint32_t divisor = std::gcd(mode.hRes, mode.vRes);
    std::pair<uint32_t, uint32_t> ratio{mode.hRes / divisor, mode.vRes / divisor};
    // 1920x1200 has the divisor 240 and reduces to 8:5, shown as 16:10; 4096x2160 has the divisor
    // 16 and reduces to 256:135, shown as 17:9.
    if (ratio == std::pair<uint32_t, uint32_t>{8, 5})
        ratio = {16, 10};
    else if (ratio == std::pair<uint32_t, uint32_t>{256, 135})
        ratio = {17, 9};
    return ratio;
}

EdidResolutionsWidget::EdidResolutionsWidget(const std::set<EdidResolution> &offered, QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // Rates are collected over all the modes, not per group, so each group box gets the same
    // columns in ascending order.
    std::set<float> rateSet;
    std::map<std::pair<uint32_t, uint32_t>, std::set<EdidResolution>> grouped;
    for (const EdidResolution &mode : offered) {
        rateSet.insert(mode.rate);
        grouped[edidAspectRatio(mode)].insert(mode);
    }
    const std::vector<float> rates(rateSet.begin(), rateSet.end());
    for (const auto &group : grouped) {
        auto *box = new QGroupBox(QStringLiteral("%1:%2").arg(group.first.first).arg(group.first.second), this);
        box->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
        auto *grid = new QGridLayout(box);
        for (size_t k = 0; k < rates.size(); ++k) {
            auto *rateLabel = new QLabel(QString::number(double(rates[k]), 'g', 6) + QStringLiteral("Hz"), box);
            rateLabel->setAlignment(Qt::AlignCenter);
            grid->addWidget(rateLabel, 0, int(k) + 1);
        }
        // A size offered at several rates must give one row, so the rates are dropped here; rows
        // sort by width, then height.
        std::set<std::pair<uint32_t, uint32_t>> sizes;
        for (const EdidResolution &mode : group.second)
            sizes.insert({mode.hRes, mode.vRes});
        int row = 1;
        for (const auto &size : sizes) {
            auto *label = new QLabel(QStringLiteral("%1x%2").arg(size.first).arg(size.second), box);
            label->setAlignment(Qt::AlignRight | Qt::AlignHCenter);
            grid->addWidget(label, row, 0);
            m_rowLabels.push_back(label);
            for (size_t k = 0; k < rates.size(); ++k) {
                EdidResolution mode;
                mode.hRes = size.first;
                mode.vRes = size.second;
                mode.rate = rates[k];
                auto *check = new QCheckBox(box);
                grid->addWidget(check, row, int(k) + 1, Qt::AlignCenter);
                // A size and rate pair that was not offered keeps its place in the grid as a
                // disabled box and stays out of m_boxes.
                if (group.second.count(mode))
                    m_boxes[mode] = check;
                else
                    check->setEnabled(false);
            }
            ++row;
        }
        column->addWidget(box);
        m_groups.push_back(box);
        m_grids.push_back(grid);
    }
    alignColumns();
}

// Each group has its own grid, so the widest row label of all the groups sets the minimum width of
// column 0 in every one, which lines up the check boxes between groups.
void EdidResolutionsWidget::alignColumns()
{
    int width = 0;
    for (QLabel *label : m_rowLabels)
        width = std::max(width, label->sizeHint().width());
    for (QGridLayout *grid : m_grids)
        grid->setColumnMinimumWidth(0, width);
}

bool EdidResolutionsWidget::event(QEvent *event)
{
    if (event->type() == QEvent::FontChange)
        alignColumns();
    return QWidget::event(event);
}

EdidWidget::EdidWidget(const std::set<EdidResolution> &offered, QWidget *parent)
    : TranslatableWidget<QWidget>(parent)
    , m_table(new EdidResolutionsWidget(offered))
    , m_scroll(new SemiScrollArea(Qt::Vertical, this))
    , m_selectAll(new QPushButton(this))
    , m_clearAll(new QPushButton(this))
{
    m_scroll->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Expanding);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidget(m_table);
    // The limit keeps the scroll area from growing past its content when the widget is given more
    // height.
    m_scroll->setMaximumHeight(m_table->sizeHint().height());
    m_scroll->installEventFilter(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scroll, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_selectAll);
    buttons->addWidget(m_clearAll);
    buttons->setAlignment(Qt::AlignLeft);
    layout->addLayout(buttons);
    layout->addStretch(0);
    connect(m_selectAll, &QPushButton::clicked, this, [this] {
        for (const auto &entry : m_table->boxes())
            entry.second->setChecked(true);
    });
    connect(m_clearAll, &QPushButton::clicked, this, [this] {
        for (const auto &entry : m_table->boxes())
            entry.second->setChecked(false);
    });
}

// The table's size hint can change after construction, so the limit is taken again on each layout
// request. The event still goes on to the base class.
bool EdidWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_scroll && event->type() == QEvent::LayoutRequest)
        m_scroll->setMaximumHeight(m_table->sizeHint().height());
    return TranslatableWidget<QWidget>::eventFilter(watched, event);
}

std::set<EdidResolution> EdidWidget::selectedResolutions() const
{
    std::set<EdidResolution> selected;
    for (const auto &entry : m_table->boxes())
        if (entry.second->isChecked())
            selected.insert(entry.first);
    return selected;
}

// Replaces the whole selection: boxes whose mode is not in `modes` are cleared, and modes without
// a box are ignored, so selectedResolutions() may then return fewer modes than were passed.
void EdidWidget::setSelectedResolutions(const std::set<EdidResolution> &modes)
{
    for (const auto &entry : m_table->boxes())
        entry.second->setChecked(modes.count(entry.first) > 0);
}

void EdidWidget::retranslate()
{
    m_selectAll->setText(QCoreApplication::translate("EdidWidget", "Select All"));
    m_clearAll->setText(QCoreApplication::translate("EdidWidget", "Clear All"));
}
