/*
 * Joins the calibration tweaker to message boxes and the clipboard for the main window. The
 * functions keep no state of their own: each asks the tweaker first and returns early when there
 * is nothing to do or the request cannot be met.
 */
#include "calibration_view_actions.h"

#include "appengine/calibration/clipboard/adjustment_clipboard.h"

#include "prompt/prompt.h"

#include <QCoreApplication>

namespace CalibrationViewActions {

namespace {
// The texts are looked up in the "MainWindow" context, so translations must be filed there;
// otherwise the source text is shown.
QString tr(const char* text)
{
    return QCoreApplication::translate("MainWindow", text);
}
} // namespace

void askStoreAdjustments(QWidget* parent, Calibration::CalibrationTweaker& tweaker)
{
    if (!tweaker.hasUnstoredAdjustments(false))
        return;
    Pylon::MessagePrompt prompt;
    prompt.icon = QMessageBox::Question;
    prompt.title = tr("Unstored Adjustments");
    prompt.text = tr("Do you want to store all pending fixture adjustments?");
    prompt.informativeText = tr("All unstored adjustments will be discarded.");
    prompt.buttons = QMessageBox::Yes | QMessageBox::No;
    prompt.defaultButton = QMessageBox::No;
    // Any answer but Yes leaves the tweaker untouched here, and No is the default button.
    if (Pylon::Prompt::ask(parent, prompt).button == QMessageBox::Yes)
        tweaker.storeAllAdjustments();
}

bool refuseCloseWhileBusy(QWidget* parent, Calibration::CalibrationTweaker& tweaker)
{
    if (!tweaker.isBusy())
        return false;
    Pylon::MessagePrompt prompt;
    prompt.icon = QMessageBox::Warning;
    prompt.title = tr("Calibration Operation Running");
    prompt.text = tr("Unable to close application whilst a calibration network operation is in progress.");
    prompt.buttons = QMessageBox::Ok;
    prompt.defaultButton = QMessageBox::Ok;
    // Opened beside the store, which goes on: a box run here would hold it until answered.
    Pylon::Prompt::open(parent, prompt);
    return true;
}

bool pasteAdjustmentData(Calibration::CalibrationTweaker& tweaker, const QMimeData* clipboard, int32_t targetArray,
                         const Pylon::bitvector& targets)
{
    if (targetArray != int32_t(Calibration::CalibrationTweaker::kFixtureArray)
        && targetArray != int32_t(Calibration::CalibrationTweaker::kModuleArray))
        return false;
    // A vector may have a size and still no bit set, so both are tested.
    if (targets.size() == 0 || targets.count() == 0 || tweaker.isBusy())
        return false;
    const std::optional<Calibration::AdjustmentSource> source = Calibration::adjustmentSourceFrom(clipboard);
    if (!source)
        return false;
    // Source and target array are passed separately, since the record names its own array. True
    // means the paste was handed over, not that its result was checked.
    tweaker.pasteAdjustments(source->array, source->key, targetArray, targets);
    return true;
}

} // namespace CalibrationViewActions
