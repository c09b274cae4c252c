#pragma once
// The last page of both MVR wizards: which side of the scene the plan shows (with an example
// picture) and, for an import, how MVR offsets are scaled onto the workspace. It edits the
// wizard's working copy of the show's MVR settings, one field per choice.

#include "tessella_style/templates/translatable_widget.h"

#include <QFrame>
#include <QWizardPage>

#include <array>

class GroupSectionBox;
class PixmapWidget;
class QButtonGroup;
class QComboBox;
class QLabel;
class QRadioButton;
namespace ShowObjects {
class MvrPreferences;
}

class MvrMappingModeWidget : public TranslatableWidget<QWidget>
{
    Q_OBJECT
public:
    MvrMappingModeWidget(bool importForm, QWidget *parent = nullptr);
    void setMappingMode(int mode);
    int mappingMode() const;
    void retranslate() override;
    const QPixmap &picture() const { return m_pictureSource; }

signals:
    void mappingModeChanged(int mappingMode);

protected:
    bool event(QEvent *event) override;

private:
    void updatePicture();

    bool m_importForm;
    GroupSectionBox *m_example;
    PixmapWidget *m_picture;
    QLabel *m_note;
    QButtonGroup *m_group;
    std::array<QRadioButton *, 6> m_buttons{};
    std::array<QLabel *, 6> m_descriptions{};
    QPixmap m_pictureSource;
};

class MvrScalingModeWidget : public TranslatableWidget<QWidget>
{
    Q_OBJECT
public:
    explicit MvrScalingModeWidget(QWidget *parent = nullptr);
    void setScalingMode(int mode);
    void retranslate() override;

signals:
    void scalingModeChanged(int scalingMode);

private:
    GroupSectionBox *m_box;
    QButtonGroup *m_group;
    std::array<QRadioButton *, 3> m_buttons{};
};

class MvrPixelPitchReferenceWidget : public TranslatableWidget<QWidget>
{
    Q_OBJECT
public:
    explicit MvrPixelPitchReferenceWidget(QWidget *parent = nullptr);
    void setPixelPitch(double pitch);
    QComboBox *pitches() const { return m_pitches; }
    void retranslate() override;

signals:
    void pixelPitchReferenceChanged(double pixelPitch);

private:
    GroupSectionBox *m_box;
    QLabel *m_label;
    QComboBox *m_pitches;
    QLabel *m_explanation;
};

class MvrScaleAndMappingPage : public TranslatableWidget<QWizardPage>
{
    Q_OBJECT
public:
    MvrScaleAndMappingPage(ShowObjects::MvrPreferences *workingCopy, bool importForm, QWidget *parent = nullptr);
    void retranslate() override {}

    MvrMappingModeWidget *mappingWidget() const { return m_mapping; }
    MvrScalingModeWidget *scalingWidget() const { return m_scaling; }
    MvrPixelPitchReferenceWidget *pitchWidget() const { return m_pitch; }
    // What an import's Update does with the places of the show's fixtures under the scaling mode
    // chosen now; hidden where it says nothing.
    QLabel *placeNote() const { return m_placeNote; }
    void setPlaceNote(const QString &text);

private:
    MvrMappingModeWidget *m_mapping;
    MvrScalingModeWidget *m_scaling;
    MvrPixelPitchReferenceWidget *m_pitch;
    QLabel *m_placeNote;
    ShowObjects::MvrPreferences *m_preferences;
    bool m_importForm;
};
