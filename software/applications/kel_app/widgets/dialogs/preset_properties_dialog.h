#pragma once

// Name, fade time and content of a capture preset, when one is recorded and when a stored one's
// properties are edited. The content of a stored preset is shown, not edited.

#include "templates/translatable_widget.h"
#include "window/dialog.h"

#include <array>

class QCheckBox;
class QDialogButtonBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QSpinBox;

struct PresetPropertiesInput
{
    QString name;
    int fadeTimeSeconds = 0;
    int contentMask = 0;  // parts kept in the preset: 1 global screen, 2 video input, 4 setup, 8 devices
    int unlockedMask = 0; // parts the show does not lock
    int existingPreset = 0; // 0 while recording, 1 for a stored preset's properties
    // Recording: -1 without a device selection, else the devices selected. A stored preset with
    // device settings: the devices it holds; else 0.
    int deviceCount = 0;
};

class PresetPropertiesDialog : public TranslatableWidget<Tessella::Dialog>
{
    Q_OBJECT
public:
    static constexpr int kPartCount = 4;
    static constexpr int kMaxFadeSeconds = 10;

    explicit PresetPropertiesDialog(const PresetPropertiesInput &input, QWidget *parent = nullptr);

    QString presetName() const;
    int fadeTime() const;
    int contentMask() const;

    void retranslate() override;

    QLineEdit *nameEdit() const { return m_name; }
    QSpinBox *fadeBox() const { return m_fade; }
    QCheckBox *partBox(int bitIndex) const { return m_parts[size_t(bitIndex)]; }
    QDialogButtonBox *buttons() const { return m_buttons; }

private:
    void evaluateOk();
    QString deviceNote() const;

    const PresetPropertiesInput m_input;
    QGroupBox *m_namingBox;
    QLabel *m_nameLabel;
    QLineEdit *m_name;
    QGroupBox *m_timingBox;
    QLabel *m_fadeLabel;
    QSpinBox *m_fade;
    QGroupBox *m_maskBox;
    std::array<QCheckBox *, kPartCount> m_parts{};
    QDialogButtonBox *m_buttons;
};
