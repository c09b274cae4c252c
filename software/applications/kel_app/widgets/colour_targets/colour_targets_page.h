#pragma once
// The Colour view: the colour profiles on the left, the chrominance diagram and the target
// controls on the right. Edits reach the devices through the curve builder 200 ms after the
// first change of a burst and into the show with them, one undo step per continuing edit.

#include "curves/colour_profile.h"
#include "templates/translatable_widget.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

class ChrominanceScene;
class ChrominanceWidget;
class ColourProfileDelegate;
class ColourProfileModel;
namespace PendingEdits {
class Registration;
}

class GroupSectionBox;
class GroupSubSectionBox;
class PanelSettingsInternalWidget;
class PylonSlider;
class QAction;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGridLayout;
class QLabel;
class QListView;
class QPushButton;
class QSpinBox;
class QSplitter;
class QTimer;

class ColourTargetsPage : public TranslatableWidget<QWidget>
{
    Q_OBJECT

public:
    static constexpr int kSendDelayMs = 200;
    // Sends this far apart are separate undo steps.
    static constexpr int kEditHoldMs = 5000;

    explicit ColourTargetsPage(QWidget *parent = nullptr);
    ~ColourTargetsPage() override;

    // The Setup view's global screen settings, whose colour temperature controls the page
    // shows while it is visible; none leaves the page without them.
    void setColourTemperatureControls(PanelSettingsInternalWidget *panel);

    void refresh(bool clearSelection);
    void reloadProfiles();
    void rebuildProfileModel();
    void commitTargets();
    // Takes the curve builder's targets again (they moved with the show's stored ones) and
    // shows those of the profiles selected.
    void takeStoredTargets();
    int sidePanelWidth() const;
    void setSidePanelWidth(int width);

    QAction *zoomInAction() const;
    QAction *zoomOutAction() const;
    QAction *zoomToFitAction() const;
    QAction *scrollDragAction() const;

    // For tests.
    ChrominanceScene *scene() const { return m_scene; }
    ChrominanceWidget *view() const { return m_view; }
    ColourProfileModel *model() const { return m_model; }
    QListView *listView() const { return m_list; }
    QWidget *controlStrip() const { return m_strip; }
    QDoubleSpinBox *coordinateBox(int primary, int axis) const { return m_boxes[primary][axis]; }
    PylonSlider *luminanceSlider() const { return m_luminanceSlider; }
    QSpinBox *luminanceBox() const { return m_luminanceBox; }
    QComboBox *modeBox() const { return m_modeBox; }
    QPushButton *resetButton() const { return m_reset; }
    QTimer *sendTimer() const { return m_sendTimer; }
    const Video::ColourProfileMap &profiles() const { return m_profiles; }

    void onSelectionChanged(const std::vector<ShowObjects::ColourTargetKey> &keys);
    void storeTargets(const std::vector<ShowObjects::ColourTargetKey> &keys);
    void sendTargets();
    void setColourTemperature(int kelvin);
    void resetToLimits();
    void setCalibrationMode(int index);

signals:
    void colourTempRangeChanged(int min, int max);

protected:
    void retranslate() override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QWidget *buildStrip();
    void startSendTimer();
    void displayPoint(int primary, double x, double y);
    void showPoint(int primary, double x, double y);
    void correctCoordinate(int primary, int axis);
    void syncLuminance(int value, QObject *sender);
    void setLuminanceMaximum(uint luminance);
    void fillModeBox(const std::vector<ShowObjects::ColourTargetKey> &keys);
    void writeLinkedGroups();
    void borrowTemperatureControls();
    void returnTemperatureControls();
    void onTemperatureControlChanged(int kelvin);
    void giveTargetsToDevices(const std::vector<ShowObjects::ColourTargetKey> &keys);
    void showTargetLuminance();
    void updateUnsentNotice();

    Video::ColourProfileMap m_profiles;
    ColourProfileModel *m_model = nullptr;
    ColourProfileDelegate *m_delegate = nullptr;
    ChrominanceScene *m_scene;
    ChrominanceWidget *m_view;
    QTimer *m_sendTimer;
    QTimer *m_holdTimer;
    int m_editSequence = 0;
    // The profiles selected when the edit waiting for the send timer was made.
    std::vector<ShowObjects::ColourTargetKey> m_sendKeys;
    std::unique_ptr<PendingEdits::Registration> m_pendingSend;
    QDoubleSpinBox *m_boxes[3][2];
    PylonSlider *m_luminanceSlider;
    QSpinBox *m_luminanceBox;
    QListView *m_list;
    QComboBox *m_modeBox;
    QCheckBox *m_outlines;
    QCheckBox *m_blackBody;
    QPushButton *m_reset;
    QSplitter *m_splitter;
    GroupSectionBox *m_fixturesBox;
    GroupSectionBox *m_targetsBox;
    GroupSubSectionBox *m_modeSection;
    GroupSubSectionBox *m_optionsSection;
    QWidget *m_strip;
    QGridLayout *m_luminanceGrid;
    QLabel *m_luminanceLabel;
    QLabel *m_temperatureLabel;
    // Says why a luminance given to the selected profiles did not go to their devices.
    QLabel *m_unsentNotice;
    QLabel *m_axisLabels[2];
    QLabel *m_primaryLabels[3];
    QPointer<PanelSettingsInternalWidget> m_temperaturePanel;
    bool m_temperatureBorrowed = false;
    // True while a temperature set on the borrowed controls moves the luminance's range: a
    // luminance it clamps is part of the temperature's step, not an edit of its own.
    bool m_followingTemperature = false;
    std::vector<QMetaObject::Connection> m_temperatureConnections;
};
