#pragma once

// Recalls the show's stored capture presets into the working preset, under the platform's
// capture limit and, for remote-control recalls, the show's preset locks; re-applies the
// locked video preset when the input size changes; and records the working preset into a
// slot after the preset properties dialog.

#include <QObject>
#include <QSize>
#include <QString>

#include <functional>
#include <map>
#include <optional>

struct PresetPropertiesInput;
class QTimer;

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

// What came of a recall. Only a preset too large for the platform is said to the operator in a
// box, by the page that asked; a console's recall refused (too large, or held off by a preset
// lock) goes to the log and the status bar.
enum class RecallResult { Recalled, NoSuchPreset, Locked, TooLarge };
// The title and text of a refusal that is said; empty for the others.
QString recallRefusalTitle(RecallResult result);
QString recallRefusalText(RecallResult result);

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

    // A console's recalls of one preset logged after the first, once it has been quiet this long.
    static constexpr int kLiveSpellEndMs = 5000;

    // Who asked for a recall. The operator's own is a step of the history; a console's or a
    // remote-control action's (which honours the show's preset locks) and the locked video
    // preset applied again are live input: they change the working preset without a step, so
    // that the operator's own steps stay where Undo finds them.
    enum class Origin { Operator, Remote, LockedPreset };
    // Opens no box: the caller says a refusal where the operator asked for the recall.
    RecallResult recallPreset(int slot, Origin origin);
    void savePreset(int slot);
    // The show closes: the console's recalls of it are counted in the log, and the next show's
    // are logged afresh.
    void endLiveSpell();

    // For tests: what stands in for the modal dialog, and the controller's capture limit.
    void setPropertiesDialog(PropertiesDialog dialog) { m_dialog = std::move(dialog); }
    void setMaxCaptureSize(std::function<QSize()> query) { m_maxCaptureSize = std::move(query); }

signals:
    // The locked video preset, applied again by the manager itself after a change of input
    // size, was refused.
    void lockedRecallRefused(int slot, VideoInput::RecallResult result);

private:
    void onInputSizeChanged(const QSize &size);
    // A console chasing presets would push everything else out of the log: each preset it
    // recalls is logged once, and how many more times when the console has been quiet a while.
    void logLiveRecall(const QString &name);

    QTimer *m_liveQuiet = nullptr;
    std::map<QString, int> m_liveRecalls; // per preset logged, how many came after it

    QSize m_lastInputSize;
    VideoInputConfigPropertyModel *m_model;
    PropertiesDialog m_dialog;
    std::function<QSize()> m_maxCaptureSize;
};

} // namespace VideoInput
