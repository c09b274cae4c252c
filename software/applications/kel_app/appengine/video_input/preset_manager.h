#pragma once

// Recalls the show's stored capture presets into the working preset, under the platform's
// capture limit and, for remote-control recalls, the show's preset locks; re-applies the
// locked video preset when the input size changes; and records the working preset into a
// slot after the preset properties dialog.

#include <QObject>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

struct PresetPropertiesInput;

namespace ShowObjects {
class ProjectProperties;
}

namespace VideoInput {

class VideoInputConfigPropertyModel;

// Bits 1, 2, 4, 8 for each locked-preset field of the project that names a slot.
int lockedPresetKinds(const ShowObjects::ProjectProperties &properties);
int currentLockedPresetKinds();
// A preset may be recalled when it is the locked one of some kind or holds no locked kind;
// a preset that does not exist may not.
bool canRecallPreset(const ShowObjects::ProjectProperties &properties, int id);
bool canRecallPreset(int id);

class PresetManager : public QObject
{
    Q_OBJECT
public:
    struct DialogAnswer
    {
        QString name;
        int fadeSeconds = 0;
        int mask = 0;
    };
    // Shows the preset properties dialog; empty when it was cancelled.
    using PropertiesDialog = std::function<std::optional<DialogAnswer>(const PresetPropertiesInput &)>;

    explicit PresetManager(VideoInputConfigPropertyModel *model, QObject *parent = nullptr);

    void recallPreset(int slot, bool checkLocks);
    void savePreset(int slot);

    // For tests: what stands in for the modal dialog, and the controller's capture limit.
    void setPropertiesDialog(PropertiesDialog dialog) { m_dialog = std::move(dialog); }
    void setMaxCaptureSize(std::function<QSize()> query) { m_maxCaptureSize = std::move(query); }

private:
    void onInputSizeChanged(const QSize &size);

    QSize m_lastInputSize;
    VideoInputConfigPropertyModel *m_model;
    PropertiesDialog m_dialog;
    std::function<QSize()> m_maxCaptureSize;
};

} // namespace VideoInput
