/*
 * Runs edits of a flexible fixture's pixel layout as undo steps with one shared redo(). On the
 * first run it calls the subclass's change(), which reaches each layout through layoutForChange()
 * and so leaves a copy of the old one in the base; later runs exchange copies and layouts without
 * calling change() again. Both paths also correct the shared pixel total by the difference in
 * size. A change() that got at a layout another way would be neither undone nor counted.
 */
#include "archive_commands/flexible_fixture_commands.h"

#include "archive_commands/fixture_command_support.h"

#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"

#include "pylon_core/archive/archive.h"
#include "show_objects/objects/presets/capture_preset.h"

#include <QObject>
#include <utility>

using namespace ShowObjects;
using namespace FixtureCommandSupport;

namespace {

void addPixels(int64_t difference)
{
    totalPixelCount() += uint64_t(difference); // wraps to a subtraction for a negative difference
}

} // namespace

FlexibleLayoutCommand::FlexibleLayoutCommand(const QString &text) : ArchiveCommand(text) {}

FlexibleFixtureInfo &FlexibleLayoutCommand::layoutForChange(uint32_t fixtureId)
{
    const auto fixture = fixtureForChange(fixtureId);
    // emplace() does nothing for a key it already has, so a second call in one run keeps the state
    // from before the first.
    m_held.emplace(fixtureId, fixture->flexiFixInfo);
    return fixture->flexiFixInfo;
}

void FlexibleLayoutCommand::redo()
{
    if (!m_ran) {
        change();
        m_ran = true;
        // Counted after change(), when the new sizes are known. Cutting 50 pixels to 20 adds 20 -
        // 50 = -30 to the total.
        for (const auto &entry : m_held) {
            const auto fixture = fixtureForChange(entry.first);
            addPixels(int64_t(fixture->flexiFixInfo.pixels.size()) - entry.second.pixels.size());
        }
        return;
    }
    for (auto &entry : m_held) {
        const auto fixture = fixtureForChange(entry.first);
        // Worked out before the swap, while entry.second is still the layout about to go in.
        // Undoing a cut from 50 to 20 adds 50 - 20 = 30.
        addPixels(int64_t(entry.second.pixels.size()) - fixture->flexiFixInfo.pixels.size());
        std::swap(fixture->flexiFixInfo, entry.second);
    }
}

SetFlexiFixPixelCountCommand::SetFlexiFixPixelCountCommand(uint32_t fixtureId, uint32_t count, int sequence)
    : FlexibleLayoutCommand(QObject::tr("Set Pixel Count")), m_fixtureId(fixtureId), m_count(count),
      m_sequence(sequence)
{
}

bool SetFlexiFixPixelCountCommand::validate()
{
    // A generated snake without its run length cannot be rebuilt (an old or damaged show).
    const auto fixture = Archive::getObject<Fixture>(FIXTURE_ARRAY_ID, m_fixtureId);
    if (!fixture)
        return false;
    const FlexibleFixtureInfo &layout = fixture->flexiFixInfo;
    // Only growth of a generated snake with no run length is turned down: from 50 pixels, 60 fails
    // while 50 or 20 passes.
    return layout.isCustom || m_count <= uint32_t(layout.pixels.size()) || layout.layout != FlexibleFixtureInfo::Snake
        || layout.zzHorizontalRepeat != FlexibleFixtureInfo::kUnset;
}

void SetFlexiFixPixelCountCommand::change() { layoutForChange(m_fixtureId).setPixelCount(m_count); }

bool SetFlexiFixPixelCountCommand::mergeWith(const QUndoCommand *other)
{
    const auto *newer = dynamic_cast<const SetFlexiFixPixelCountCommand *>(other);
    // The older command keeps the layout from before the whole edit and the show has the newest
    // one, so one undo goes back past the merged changes. Sequence -1 never merges. The older
    // m_count is out of date by then, but change() does not run again to read it.
    return newer && newer->m_fixtureId == m_fixtureId && m_sequence != -1 && newer->m_sequence == m_sequence;
}

SetFlexiFixPixelSpacingCommand::SetFlexiFixPixelSpacingCommand(uint32_t fixtureId, uint32_t spacing, int sequence)
    : FlexibleLayoutCommand(QObject::tr("Set Pixel Spacing")), m_fixtureId(fixtureId), m_spacing(spacing),
      m_sequence(sequence)
{
}

// The number of pixels stays the same, so the base adds 0 to the total.
void SetFlexiFixPixelSpacingCommand::change() { layoutForChange(m_fixtureId).maxPixelSpacing = double(m_spacing); }

bool SetFlexiFixPixelSpacingCommand::mergeWith(const QUndoCommand *other)
{
    const auto *newer = dynamic_cast<const SetFlexiFixPixelSpacingCommand *>(other);
    return newer && newer->m_fixtureId == m_fixtureId && m_sequence != -1 && newer->m_sequence == m_sequence;
}

SetFlexiFixCustomPixelsCommand::SetFlexiFixCustomPixelsCommand(uint32_t fixtureId, const QVector<PixelData> &pixels,
                                                               int sequence)
    : FlexibleLayoutCommand(QObject::tr("Set Pixel Positions")), m_fixtureId(fixtureId), m_pixels(pixels),
      m_sequence(sequence)
{
}

void SetFlexiFixCustomPixelsCommand::change() { layoutForChange(m_fixtureId).takeCustomPixels(m_pixels); }

bool SetFlexiFixCustomPixelsCommand::mergeWith(const QUndoCommand *other)
{
    const auto *newer = dynamic_cast<const SetFlexiFixCustomPixelsCommand *>(other);
    // The newer command's m_pixels can go with it, as its positions are already in the show.
    return newer && newer->m_fixtureId == m_fixtureId && m_sequence != -1 && newer->m_sequence == m_sequence;
}

FlipFlexiFixPixelsCommand::FlipFlexiFixPixelsCommand(const Pylon::bitvector &fixtures, int vertical)
    : FlexibleLayoutCommand(QObject::tr("Flip Pixels")), m_fixtures(fixtures), m_vertical(vertical)
{
}

bool FlipFlexiFixPixelsCommand::validate()
{
    // Fixtures with no pixel off the axis (a panel has no flexible pixels at all) make no step.
    for (const uint64_t id : m_fixtures) {
        const auto fixture = Archive::getObject<Fixture>(FIXTURE_ARRAY_ID, uint32_t(id));
        if (!fixture)
            continue;
        for (const PixelData &pixel : fixture->flexiFixInfo.pixels) {
            // One pixel off the axis in one fixture is enough for the whole set to be flipped.
            if ((m_vertical ? pixel.y : pixel.x) != 0)
                return true;
        }
    }
    return false;
}

void FlipFlexiFixPixelsCommand::change()
{
    for (const uint64_t id : m_fixtures) {
        FlexibleFixtureInfo &layout = layoutForChange(uint32_t(id));
        // The placement is written back unchanged, so the plan redraws the fixture.
        const auto preset = editPresetForChange();
        if (preset->hasFixtureTransformation(uint32_t(id)))
            preset->setFixtureTransformation(uint32_t(id), preset->fixtureTransformations(uint32_t(id)));
        QVector<PixelData> flipped = layout.pixels;
        // Negating mirrors about zero: (3, -2) becomes (3, 2) when m_vertical is set and (-3, -2)
        // otherwise.
        for (PixelData &pixel : flipped) {
            if (m_vertical)
                pixel.y = -pixel.y;
            else
                pixel.x = -pixel.x;
        }
        layout.takeCustomPixels(flipped);
    }
}

ToggleDotEnabledCommand::ToggleDotEnabledCommand(uint32_t fixtureId, int pixelIndex)
    : FlexibleLayoutCommand(QObject::tr("Toggle Dot Enabled")), m_fixtureId(fixtureId), m_pixelIndex(pixelIndex)
{
}

void ToggleDotEnabledCommand::change()
{
    FlexibleFixtureInfo &layout = layoutForChange(m_fixtureId);
    // A copy is edited, and layout gets it as a whole list at the end. Undo puts back the held
    // layout rather than toggling again.
    QVector<PixelData> pixels = layout.pixels;
    // Callers address existing pixels; anything else changes nothing.
    if (m_pixelIndex >= 0 && m_pixelIndex < pixels.size())
        pixels[m_pixelIndex].dotEnabled = !pixels[m_pixelIndex].dotEnabled;
    layout.takeCustomPixels(pixels);
}
