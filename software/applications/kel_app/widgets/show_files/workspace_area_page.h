/*
 * Declares a wizard page that keeps widgets and unit mappers but no result of its own: what is
 * entered goes into the ShowSettings record it is given. The wizard starts it through
 * initializePage(), and from then on private handlers connected to the boxes carry each edit into
 * the record. The public getters hand out the live widgets, so a change made through them acts
 * like one by the user.
 */
#pragma once

// The new-show wizard's workspace page: the workspace's physical width and height in a unit
// of choice become its size in pixels; in Free Scale a resolution is chosen and the pitch
// follows from area and resolution.

#include "new_show_settings.h"

#include "kel_app/main/services/units_mapper.h"

#include "templates/translatable_widget.h"

#include <QWizardPage>

class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;

namespace NewShow {

class WorkspaceAreaPage : public TranslatableWidget<QWizardPage>
{
    Q_OBJECT

public:
    // The record must not be null, since the constructor already reads from it. The wizard becomes
    // the Qt parent.
    WorkspaceAreaPage(ShowSettings *record, QWidget *wizard);

    void retranslate() override;
    void initializePage() override;

    static QString resolutionText(const QSize &size);

    QComboBox *unitsCombo() const { return m_units; }
    QComboBox *resolutionCombo() const { return m_resolution; }
    QDoubleSpinBox *widthBox() const { return m_width; }
    QDoubleSpinBox *heightBox() const { return m_height; }
    QDoubleSpinBox *widthInchesBox() const { return m_widthInches; }
    QDoubleSpinBox *heightInchesBox() const { return m_heightInches; }
    QLabel *warningLabel() const { return m_warning; }
    QGroupBox *infoBox() const { return m_infoGroup; }
    QLabel *pitchText() const { return m_pitchValue; }
    QLabel *pixelsText() const { return m_pixelsValue; }
    QLabel *metresText() const { return m_metresValue; }
    QLabel *feetText() const { return m_feetValue; }

private:
    void fillResolutions();
    UnitsMapper *mapper(unsigned int unit);
    bool feetEntry() const;
    double widthValue() const;
    double heightValue() const;
    void setWidthValue(double millimetres);
    void setHeightValue(double millimetres);
    void showDimension(QDoubleSpinBox *box, QDoubleSpinBox *inchesBox, double millimetres);
    void updateWorkspaceSize();
    void showWorkspaceSize();
    void updateRanges(double pitch);
    void updateFreeScalePitch(int resolutionItem);
    void onUnitsChanged(int item);
    void applyMode(uint8_t mode);
    void onAreaEdited();
    void onResolutionChanged(int item);
    void updatePitchInfo();
    void updateAreaInfo();
    void setItemShown(QComboBox *combo, int item, bool shown);

    // Not owned. Handlers read and write it on each edit, so it has to outlive the page's use.
    ShowSettings *m_record;
    UnitsMapperCache m_cache;
    // Mapper of the unit now in the main boxes; its unit() is how the page knows whether Feet or
    // Pixels is being entered.
    UnitsMapper *m_entry = nullptr;
    // Stays on Inches and reads the second boxes while Feet is entered.
    UnitsMapper *m_inches = nullptr;
    QLabel *m_unitsLabel = nullptr;
    QComboBox *m_units = nullptr;
    QLabel *m_widthLabel = nullptr;
    QDoubleSpinBox *m_width = nullptr;
    // Counts towards the width only in Feet entry and is hidden otherwise.
    QDoubleSpinBox *m_widthInches = nullptr;
    QLabel *m_heightLabel = nullptr;
    QDoubleSpinBox *m_height = nullptr;
    QDoubleSpinBox *m_heightInches = nullptr;
    QLabel *m_resolutionLabel = nullptr;
    QComboBox *m_resolution = nullptr;
    QGroupBox *m_areaGroup = nullptr;
    QGroupBox *m_infoGroup = nullptr;
    QLabel *m_pitchLabel = nullptr;
    QLabel *m_areaLabel = nullptr;
    QLabel *m_pitchValue = nullptr;
    QLabel *m_pixelsValue = nullptr;
    QLabel *m_metresValue = nullptr;
    QLabel *m_feetValue = nullptr;
    QLabel *m_warning = nullptr;
};

} // namespace NewShow
