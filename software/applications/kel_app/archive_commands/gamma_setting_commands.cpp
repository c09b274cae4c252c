#include "archive_commands/gamma_setting_commands.h"

#include "archive_commands/fixture_command_support.h"
#include "archive_commands/operations/restorable_handle.h"

#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/catalogue/unique_name.h"
#include "show_objects/objects/gamma/gamma_setting.h"
#include "show_objects/objects/presets/capture_preset.h"

#include "pylon_core/archive/archive.h"

#include <QObject>
#include <QStringList>

#include <algorithm>
#include <utility>
#include <vector>

using namespace ShowObjects;
using namespace FixtureCommandSupport;

namespace {

Archive::TypedObjectPtr<GammaSetting> settingForChange(uint32_t id)
{
    return Archive::objectCast<GammaSetting>(Archive::modifyObject(GAMMA_ARRAY_ID, id));
}

// Sets the edit preset's curve when it has a global part; returns the curve it had (-1 without).
uint32_t setEditPresetCurve(uint32_t curve)
{
    const auto preset = editPresetForChange();
    const GlobalScreenProperties *global = preset->getGlobalProperties();
    if (!global)
        return 0xFFFFFFFFu;
    GlobalScreenProperties changed = *global;
    const uint32_t before = changed.gammaCurve;
    changed.gammaCurve = curve;
    preset->setGlobalProperties(changed);
    return before;
}

// The presets (the edit preset among them) whose global part names the curve.
std::vector<uint32_t> presetsNaming(uint32_t curve)
{
    std::vector<uint32_t> found;
    auto it = Archive::iterateInContext(CAPTURE_PRESET_ARRAY_ID);
    while (it.next()) {
        const auto *preset = dynamic_cast<const CapturePreset *>(it.current().get());
        const GlobalScreenProperties *global = preset ? preset->getGlobalProperties() : nullptr;
        if (global && global->gammaCurve == curve)
            found.push_back(uint32_t(it.current()->objectId()));
    }
    return found;
}

void setPresetCurves(const std::vector<uint32_t> &presets, uint32_t curve)
{
    for (uint32_t id : presets) {
        const auto preset = Archive::objectCast<CapturePreset>(Archive::modifyObject(CAPTURE_PRESET_ARRAY_ID, id));
        GlobalScreenProperties changed = *preset->getGlobalProperties();
        changed.gammaCurve = curve;
        preset->setGlobalProperties(changed);
    }
}

} // namespace

CreateGammaSettingCommand::CreateGammaSettingCommand() : ArchiveCommand(QObject::tr("Create Gamma Curve")) {}

void CreateGammaSettingCommand::redo()
{
    if (m_settingId < 0) {
        auto setting = std::make_unique<GammaSetting>();
        QStringList names;
        auto it = Archive::iterateInContext(GAMMA_ARRAY_ID);
        while (it.next()) {
            if (const auto *existing = dynamic_cast<const GammaSetting *>(it.current().get()))
                names.push_back(existing->userName);
        }
        setting->userName = makeUniqueName(QObject::tr("Gamma Curve"), names);
        m_settingId = Archive::addObject(GAMMA_ARRAY_ID, -1, Archive::ObjectPtr(std::move(setting)));
        const auto preset = Archive::objectCast<CapturePreset>(Archive::getContextObject(CAPTURE_PRESET_ARRAY_ID, 0));
        // A working preset naming the new id already (a curve gone since) has it unchanged.
        m_previousCurve.reset();
        if (preset && preset->getGlobalProperties() && preset->getGlobalProperties()->gammaCurve != uint32_t(m_settingId))
            m_previousCurve = preset->getGlobalProperties()->gammaCurve;
    } else {
        Archive::restoreObject(GAMMA_ARRAY_ID, restorableHandle(GAMMA_ARRAY_ID, m_removed));
        m_removed = Archive::ObjectPtr();
    }
    // A working preset that had no global part when the curve was made got no curve from the
    // step; one a console's recall added since keeps its own.
    if (m_previousCurve)
        setEditPresetCurve(uint32_t(m_settingId));
    setRecalledPresetForStep(RecalledPreset::Global, m_savedPresetId, false);
}

void CreateGammaSettingCommand::undo()
{
    m_removed = Archive::getContextObject(GAMMA_ARRAY_ID, m_settingId);
    Archive::removeObject(GAMMA_ARRAY_ID, m_removed);
    if (m_previousCurve)
        setEditPresetCurve(*m_previousCurve);
    // A console's choice of the curve that goes falls back to curve 0, as a deleted curve's does:
    // the working preset never names a curve the show no longer has.
    const auto preset = editPresetForChange();
    if (preset->getGlobalProperties() && preset->getGlobalProperties()->gammaCurve == uint32_t(m_settingId))
        setEditPresetCurve(0);
    setRecalledPresetForStep(RecalledPreset::Global, m_savedPresetId, true);
}

DeleteGammaSettingCommand::DeleteGammaSettingCommand(uint32_t settingId)
    : ArchiveCommand(QObject::tr("Delete Gamma Curve")), m_settingId(settingId)
{
}

bool DeleteGammaSettingCommand::validate()
{
    // A curve that is not there cannot be deleted (a stale editor row).
    return bool(Archive::getObject(GAMMA_ARRAY_ID, m_settingId));
}

void DeleteGammaSettingCommand::redo()
{
    m_removed = Archive::getContextObject(GAMMA_ARRAY_ID, m_settingId);
    Archive::removeObject(GAMMA_ARRAY_ID, m_removed);
    // Every preset naming the curve, stored or edited, moves to curve 0, which cannot be
    // deleted: a recall never brings back a curve the show no longer has.
    m_namingPresets = presetsNaming(m_settingId);
    setPresetCurves(m_namingPresets, 0);
    if (editPresetNamedIt())
        setRecalledPresetForStep(RecalledPreset::Global, m_savedPresetId, false, true);
}

void DeleteGammaSettingCommand::undo()
{
    // The id may have served another curve since (a new one, created and undone).
    Archive::restoreObject(GAMMA_ARRAY_ID, restorableHandle(GAMMA_ARRAY_ID, m_removed));
    m_removed = Archive::ObjectPtr();
    setPresetCurves(m_namingPresets, m_settingId);
    if (editPresetNamedIt())
        setRecalledPresetForStep(RecalledPreset::Global, m_savedPresetId, true);
}

bool DeleteGammaSettingCommand::editPresetNamedIt() const
{
    return std::find(m_namingPresets.begin(), m_namingPresets.end(), 0u) != m_namingPresets.end();
}

SetGammaSettingCommand::SetGammaSettingCommand(uint32_t settingId, bool linked, double red, double green, double blue,
                                               int sequence)
    : ArchiveCommand(QObject::tr("Set Gamma Curve Settings")), m_sequence(sequence), m_settingId(settingId),
      m_linked(linked), m_red(red), m_green(green), m_blue(blue)
{
}

// The older step keeps the settings from before the edit; the newer one's are in the show.
bool SetGammaSettingCommand::mergeWith(const QUndoCommand *other)
{
    const auto *newer = dynamic_cast<const SetGammaSettingCommand *>(other);
    return newer && m_sequence >= 0 && newer->m_sequence == m_sequence && newer->m_settingId == m_settingId;
}

void SetGammaSettingCommand::redo()
{
    const auto setting = settingForChange(m_settingId);
    if (!m_ran) {
        GammaSetting before = *setting;
        setting->setPowers(m_linked, m_red, m_green, m_blue);
        m_simple = before.isSimple;
        m_linked = before.isLinked;
        m_red = before.redPower;
        m_green = before.greenPower;
        m_blue = before.bluePower;
        m_ran = true;
        return;
    }
    std::swap(setting->isSimple, m_simple);
    std::swap(setting->isLinked, m_linked);
    std::swap(setting->redPower, m_red);
    std::swap(setting->greenPower, m_green);
    std::swap(setting->bluePower, m_blue);
}

SetGammaSettingNameCommand::SetGammaSettingNameCommand(uint32_t settingId, const QString &name)
    : ArchiveCommand(QObject::tr("Set Gamma Curve Name")), m_settingId(settingId), m_name(name)
{
}

void SetGammaSettingNameCommand::redo() { std::swap(settingForChange(m_settingId)->userName, m_name); }
