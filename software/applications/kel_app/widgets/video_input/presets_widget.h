#pragma once

// The strip of capture-preset buttons of the Video Input and Live views: one button per
// stored preset with its number, name, fade time, parts and lock. A click recalls the
// preset; the presets whose parts were applied last are drawn pressed; a context menu
// records into the preset, edits its name and fade time, and locks or unlocks it.

#include "sections/group_section_box.h"
#include "templates/translatable_widget.h"

#include <QPointer>
#include <QWidget>

#include <map>
#include <memory>
#include <set>

class QLabel;
class QPushButton;
class IconLabel;

namespace Archive {
class ArrayTransponder;
class ObjectTransponder;
struct ArrayChangeSignal;
struct ObjectChangeSignal;
} // namespace Archive

namespace ShowObjects {
class ProjectProperties;
}

namespace VideoInput {
class PresetManager;
}

class PresetButton : public QWidget
{
    Q_OBJECT
public:
    explicit PresetButton(QWidget *parent = nullptr);

    void refresh();
    void updateDisplay();
    void applyCheckedPalette();
    // A preset that holds a part another preset locks cannot be recalled: its button refuses
    // the click and says why, while its menu (Record, Properties, Lock) stays at hand.
    void setRecallable(bool recallable);
    bool isRecallable() const;

    int id = -1;
    QString name;
    int64_t fadeSeconds = 0;
    int mask = 0;
    bool locked = false;

    QPushButton *pushButton() const { return m_button; }
    QLabel *numberLabel() const { return m_number; }
    QLabel *fadeLabel() const { return m_fade; }
    QLabel *nameLabel() const { return m_name; }
    IconLabel *lockIcon() const { return m_lock; }
    QLabel *letter(int index) const { return m_letters[index]; }

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

    // The menu's "Properties": name and fade time in the preset properties dialog.
    void editProperties();

signals:
    void doRecord(int id);
    void doRecall(int id);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool event(QEvent *event) override;

private:
    QWidget *m_content;
    bool m_recallable = true;
    QLabel *m_number;
    IconLabel *m_lock;
    QLabel *m_fade;
    QLabel *m_name;
    QLabel *m_letters[4];
    QPushButton *m_button;
};

class PresetsWidget : public TranslatableWidget<GroupSectionBox>
{
    Q_OBJECT
public:
    explicit PresetsWidget(VideoInput::PresetManager *manager, QWidget *parent = nullptr);
    ~PresetsWidget() override;

    void retranslate() override;
    void setContextMenuEnabled(bool enabled);
    void onActivePresetChanged(const Archive::ObjectChangeSignal &change);

    PresetButton *button(int id) const;
    const std::map<int, PresetButton *> &buttons() const { return m_buttons; }

private:
    void onCapturePresetsChanged(const Archive::ArrayChangeSignal &change);
    void onProjectPropertiesChanged(const Archive::ObjectChangeSignal &change);
    // Each button's lock mark and enabled state, worked out from the locks and the presets.
    void updateButtonStates();
    void checkActive(uint32_t globalId, uint32_t videoId, uint32_t setupId);

    QPointer<VideoInput::PresetManager> m_manager;
    std::map<int, PresetButton *> m_buttons;
    std::set<PresetButton *> m_checked;
    std::unique_ptr<Archive::ArrayTransponder> m_presets;
    std::unique_ptr<Archive::ObjectTransponder> m_project;
};
