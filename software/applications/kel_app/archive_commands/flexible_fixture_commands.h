#pragma once
// Undoable edits of the pixel layout of flexible fixtures. Each command keeps the whole
// layout it replaced, so undo gives back exactly what was there (dropped pixels, a spacing
// with decimals, a generated layout) and redo repeats the first run.

#include "archive_commands/archive_command.h"

#include "show_objects/objects/layout/flexible_fixture_info.h"

#include "pylon_core/containers/bitvector.h"

#include <map>

class FlexibleLayoutCommand : public ArchiveCommand
{
public:
    void redo() final;
    void undo() final { redo(); }

protected:
    explicit FlexibleLayoutCommand(const QString &text);
    // The first run: change the layouts; the base keeps what they held.
    virtual void change() = 0;
    // A fixture's layout opened for change, its previous state kept once.
    ShowObjects::FlexibleFixtureInfo &layoutForChange(uint32_t fixtureId);

private:
    std::map<uint32_t, ShowObjects::FlexibleFixtureInfo> m_held;
    bool m_ran = false;
};

class SetFlexiFixPixelCountCommand : public FlexibleLayoutCommand
{
public:
    SetFlexiFixPixelCountCommand(uint32_t fixtureId, uint32_t count, int sequence);
    bool validate() override;
    int id() const override { return 16; }
    bool mergeWith(const QUndoCommand *other) override;

protected:
    void change() override;

private:
    uint32_t m_fixtureId;
    uint32_t m_count;
    int m_sequence;
};

class SetFlexiFixPixelSpacingCommand : public FlexibleLayoutCommand
{
public:
    SetFlexiFixPixelSpacingCommand(uint32_t fixtureId, uint32_t spacing, int sequence);
    int id() const override { return 17; }
    bool mergeWith(const QUndoCommand *other) override;

protected:
    void change() override;

private:
    uint32_t m_fixtureId;
    uint32_t m_spacing;
    int m_sequence;
};

class SetFlexiFixCustomPixelsCommand : public FlexibleLayoutCommand
{
public:
    SetFlexiFixCustomPixelsCommand(uint32_t fixtureId, const QVector<ShowObjects::PixelData> &pixels, int sequence);
    int id() const override { return 12; }
    bool mergeWith(const QUndoCommand *other) override;

protected:
    void change() override;

private:
    uint32_t m_fixtureId;
    QVector<ShowObjects::PixelData> m_pixels;
    int m_sequence;
};

// vertical 1 negates each pixel's y, 0 its x.
class FlipFlexiFixPixelsCommand : public FlexibleLayoutCommand
{
public:
    FlipFlexiFixPixelsCommand(const Pylon::bitvector &fixtures, int vertical);
    bool validate() override;

protected:
    void change() override;

private:
    Pylon::bitvector m_fixtures;
    int m_vertical;
};

class ToggleDotEnabledCommand : public FlexibleLayoutCommand
{
public:
    ToggleDotEnabledCommand(uint32_t fixtureId, int pixelIndex);

protected:
    void change() override;

private:
    uint32_t m_fixtureId;
    int m_pixelIndex;
};
