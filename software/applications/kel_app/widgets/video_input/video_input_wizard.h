#pragma once

// One pass from a new capture source to a stored capture preset: the input (applied to the
// working preset at once), how the fixture layout is fitted into the input picture, and the
// preset's name, slot and fade time. OK fits viewport and scaled picture and records the
// video part into the slot; Cancel puts the working preset's video part back.

#include "show_objects/objects/presets/video_capture_properties.h"
#include "templates/translatable_widget.h"
#include "window/dialog.h"

#include <QRectF>
#include <QWidget>

class QAbstractItemModel;
class QComboBox;
class QDialogButtonBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class VideoInputWidget;

namespace VideoInput {
class VideoInputConfigPropertyModel;
}

namespace VideoWizard {

class InputWidget : public QWidget
{
    Q_OBJECT
public:
    InputWidget(VideoInput::VideoInputConfigPropertyModel *model, int supportedSources, QAbstractItemModel *rudar,
                QAbstractItemModel *ndi, QAbstractItemModel *screens, QWidget *parent = nullptr);
    bool isComplete() const;
    VideoInputWidget *inputWidget() const { return m_input; }

signals:
    void completeChanged(bool complete);

private:
    int m_supportedSources;
    VideoInput::VideoInputConfigPropertyModel *m_model;
    VideoInputWidget *m_input;
};

class ScalingWidget : public TranslatableWidget<QWidget>
{
    Q_OBJECT
public:
    enum ScalingMode : int { ScaleToFit = 0, ScaleToFitMaintainAspect = 1, NoScaling = 2 };
    Q_ENUM(ScalingMode)

    explicit ScalingWidget(QWidget *parent = nullptr);
    void retranslate() override;
    ScalingMode mode() const;
    QComboBox *modeCombo() const { return m_combo; }
    QLabel *descriptionLabel() const { return m_description; }
    static QString modeText(ScalingMode mode);
    static QString modeDescription(int mode);

signals:
    void completeChanged(bool complete);

private:
    void updateDescription();

    QLabel *m_caption;
    QComboBox *m_combo;
    QLabel *m_description;
};

class PresetWidget : public TranslatableWidget<QWidget>
{
    Q_OBJECT
public:
    explicit PresetWidget(QWidget *parent = nullptr);
    void retranslate() override;
    QLineEdit *nameEdit() const { return m_name; }
    QSpinBox *slotBox() const { return m_slot; }
    QSpinBox *fadeBox() const { return m_fade; }

signals:
    void completeChanged(bool complete);

private:
    QLabel *m_labels[3];
    QLineEdit *m_name;
    QSpinBox *m_slot;
    QSpinBox *m_fade;
};

} // namespace VideoWizard

class VideoInputWizard : public TranslatableWidget<Tessella::Dialog>
{
    Q_OBJECT
public:
    VideoInputWizard(VideoInput::VideoInputConfigPropertyModel *model, int supportedSources, QAbstractItemModel *rudar,
                     QAbstractItemModel *ndi, QAbstractItemModel *screens, QWidget *parent = nullptr);

    void accept() override;
    void reject() override;
    void retranslate() override;

    QRectF layoutRect() const { return m_layout; }
    // For tests: a fixture layout without building one.
    void setLayoutRect(const QRectF &rect);
    VideoWizard::InputWidget *inputPage() const { return m_inputPage; }
    VideoWizard::ScalingWidget *scalingPage() const { return m_scalingPage; }
    VideoWizard::PresetWidget *presetPage() const { return m_presetPage; }
    QLabel *warningLabel() const { return m_warning; }
    QDialogButtonBox *buttons() const { return m_buttons; }

private:
    void updateWarning();
    void updateOkButton();

    VideoInput::VideoInputConfigPropertyModel *m_model;
    ShowObjects::VideoCaptureProperties m_saved;
    QRectF m_layout;
    QGroupBox *m_boxes[3];
    VideoWizard::InputWidget *m_inputPage;
    VideoWizard::ScalingWidget *m_scalingPage;
    VideoWizard::PresetWidget *m_presetPage;
    QLabel *m_warning;
    QDialogButtonBox *m_buttons;
};
