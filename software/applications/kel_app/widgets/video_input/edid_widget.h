#pragma once

// The video modes the capture input announces in its EDID, as check boxes: one group per
// aspect ratio, one row per resolution, one column per refresh rate.

#include "templates/translatable_widget.h"

#include "show_objects/objects/project/project_properties.h"

#include <QWidget>

#include <map>
#include <set>
#include <utility>

class QCheckBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QPushButton;
class SemiScrollArea;

// (0, 0) for a mode with a zero side or rate; else the reduced ratio, 8:5 read as 16:10 and
// 256:135 as 17:9.
std::pair<uint32_t, uint32_t> edidAspectRatio(const ShowObjects::EdidResolution &mode);

class EdidResolutionsWidget : public QWidget
{
    Q_OBJECT
public:
    explicit EdidResolutionsWidget(const std::set<ShowObjects::EdidResolution> &offered, QWidget *parent = nullptr);

    const std::map<ShowObjects::EdidResolution, QCheckBox *> &boxes() const { return m_boxes; }
    const std::vector<QGroupBox *> &groups() const { return m_groups; }

protected:
    bool event(QEvent *event) override;

private:
    void alignColumns();

    std::vector<QGroupBox *> m_groups;
    std::vector<QGridLayout *> m_grids;
    std::vector<QLabel *> m_rowLabels;
    std::map<ShowObjects::EdidResolution, QCheckBox *> m_boxes;
};

class EdidWidget : public TranslatableWidget<QWidget>
{
    Q_OBJECT
public:
    explicit EdidWidget(const std::set<ShowObjects::EdidResolution> &offered, QWidget *parent = nullptr);

    std::set<ShowObjects::EdidResolution> selectedResolutions() const;
    void setSelectedResolutions(const std::set<ShowObjects::EdidResolution> &modes);
    void retranslate() override;

    EdidResolutionsWidget *table() const { return m_table; }
    QPushButton *selectAllButton() const { return m_selectAll; }
    QPushButton *clearAllButton() const { return m_clearAll; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    EdidResolutionsWidget *m_table;
    SemiScrollArea *m_scroll;
    QPushButton *m_selectAll;
    QPushButton *m_clearAll;
};
