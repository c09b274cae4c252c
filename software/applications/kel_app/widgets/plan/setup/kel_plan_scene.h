#pragma once

#include "setup_plan_edits.h"

#include "selection_manager.h"

#include "plan_colour_scheme.h"
#include "plan_scene.h"

#include "show_objects/fixture_library/fixture_type_key.h"
#include "show_objects/objects/creation/fixture_create_info.h"

#include "pylon_core/archive/archive_directory.h"
#include "pylon_core/archive/archive_transponders.h"

#include <QGraphicsView>
#include <QMargins>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class FixtureRenderSettings;
namespace RubberBand {
class Selector;
}
class FixtureTemplate;
class FlexiPlanFixtureItem;
class IdChangeSet;
class KELPlanGroup;
class KELPlanGroupAnchor;
class KELPlanToolTip;
class MagnifiedFixture;
class PlanFixtureItem;
struct PanelDragRecord;
struct PlanSelection;

namespace ShowObjects {
class Fixture;
class Group;
} // namespace ShowObjects

// What a flexible fixture placed on the plan asks the operator (the flexible-fixture dialog
// answers it): the ranges of its pixel count and spacing and the settings to start from.
struct FlexibleFixtureRequest
{
    FixtureTypeKey type;
    bool oneToOne = false;
    int minimumCount = 0;
    int maximumCount = 0;
    int minimumSpacing = 0;
    int maximumSpacing = 0;
    ShowObjects::FlexibleLayoutParams settings;
};
// The accepted settings, or nothing when the operator cancelled.
using FlexibleFixturePrompt = std::function<std::optional<ShowObjects::FlexibleLayoutParams>(const FlexibleFixtureRequest &)>;

// The interactive plan of the Setup page (also shown by the Fixture Adjuster and Edge
// Compensation pages): one item per fixture layer and per group, following the open show
// through its transponders and the program selection through its observer, with the
// background (plain, image or live video), drags, keys, placement of new fixtures and
// dropped devices, the hover magnifier and the coordinate tool tip.
class KELPlanScene : public PlanScene
{
    Q_OBJECT

public:
    enum SetupMode : int { PlacingMode = 128, AnchorDragMode = 129, PixelEditMode = 130, QuickAddressingMode = 131 };
    enum DisplayMode : uint8_t { PlainDisplay = 0, ImageDisplay = 1, VideoDisplay = 2 };
    static constexpr int kFixtureSlots = 2000;
    static constexpr int kLayerSlots = kFixtureSlots * 4;
    static constexpr int kGroupSlots = 100;

    explicit KELPlanScene(const PlanColourScheme &scheme, QObject *parent = nullptr);
    ~KELPlanScene() override;

    void applyWorkspace();
    void setColourScheme(const PlanColourScheme &scheme);
    void setFixtureAdjusterMode(bool on);
    void setEdgeCompensationMode(bool on);
    void setPageModeActive(bool on);
    void setFlexibleFixturePrompt(FlexibleFixturePrompt prompt);

    QRectF workspaceRect() const override { return m_workspaceRect; }

    // Items by slot (fixture x 4 + layer) and by group id; null where there is none.
    PlanFixtureItem *layerItem(uint32_t fixtureId, int layer) const;
    KELPlanGroup *groupItem(uint32_t groupId) const;
    MagnifiedFixture &magnifier() const { return *m_magnifier; }
    KELPlanToolTip *toolTipItem() const { return m_toolTip; }
    const SetupPlanEdits::LockedFixtures &lockedFixtures() const { return m_locked; }
    uint8_t displayMode() const { return m_displayMode; }
    QRectF activeAreaMm() const { return m_activeAreaMm; }
    QRect captureRect() const { return m_captureRect; }
    bool snapToFixture() const { return m_snapToFixture; }
    QString unitsSuffix() const { return m_unitsSuffix; }
    FixtureRenderSettings &renderSettings() const { return *m_renderSettings; }
    const std::vector<PlanFixtureItem *> &newFixturePreview() const { return m_preview; }
    int newFixtureRotation() const { return m_newRotation; }
    int devicePreviewCount() const;
    FlexiPlanFixtureItem *editedFlexibleItem() const { return m_editedFlexible; }

    // Operations the interaction and placement use.
    void addFixtureItems(uint32_t fixtureId, double number);
    void addGroupItem(uint32_t groupId, const ShowObjects::Group &group);
    void refreshItems(Pylon::bitvector layerKeys, const Pylon::bitvector &groupIds);
    void updateActiveArea();
    QGraphicsItem *itemAt(const QPointF &scenePos) const;
    QPointF snapDelta(QGraphicsItem *item, QPointF delta, Qt::KeyboardModifiers modifiers) const;
    QPointF clampToWorkspace(const QRectF &rect, const QPointF &delta) const;
    bool rotateSelection(int angle);

    // Hover magnifier and coordinate tool tips.
    void updateMagnifierEnabled();
    void hoverFixture(int fixtureId);
    void hideMagnifier();
    PlanFixtureItem *fixtureItemNear(const QPointF &scenePos, double radius) const;
    void showDragToolTip(QGraphicsItem *item, const QPointF &delta);
    QPointF draggedCorner(QGraphicsItem *item) const;
    void positionToolTip(const QPointF &positionMm);
    void fixtureToolTip(const QPointF &positionMm, int pixelIndex);
    QString toolTipText() const;

    // Placing new fixtures and editing flexible pixels.
    void startAddingFixture(const FixtureTypeKey &type, const QSize &pixelSize, double number);
    void stopAddingFixture();
    void startPixelEdit(FlexiPlanFixtureItem *item);
    void endPixelEdit();

    // Quick addressing: the tool's pending fixtures per type; clicks on candidates number
    // them through quickAddressingNumberAssigned.
    using QuickAddressingTypes = std::map<FixtureTypeKey, Pylon::bitvector>;
    // `taken` says whether a fixture linked now keeps its device through the run (one the run
    // unaddressed does not); without it every linked fixture counts as addressed.
    void startQuickAddressing(const QuickAddressingTypes &pending,
                              const std::function<bool(uint64_t fixture)> &taken = {});
    void stopQuickAddressing();
    void onQuickAddressingFixtureChanged(const FixtureTypeKey &type, const Pylon::bitvector &fixtures);
    // The click just taken for the fixture of `number` gave it to no device: the fixture keeps
    // the look it had before the click.
    void quickAddressingNumberRefused(int number);
    const Pylon::bitvector &addressedFixtures() const { return m_addressed; }

signals:
    void fixtureAdded();
    void fixtureNumLimitReached();
    void autoScrollMarginsChanged(const QMarginsF &margins);
    void ensureVisibleRect(const QRect &rect, int edgeHint);
    // The plan context menu is the main window's: the current selection and where it opened.
    void contextMenuRequested(const PlanSelection &selection, const QPointF &scenePos, const QPoint &screenPos);
    // Devices dropped from the device tree became these fixtures.
    void devicesDropped(const QList<uint32_t> &fixtureIds);
    // The quick-addressing tool's side: give the current device this fixture number, and end
    // the addressing session (the plan left its mode).
    void quickAddressingNumberAssigned(int fixtureNumber);
    void quickAddressingStopRequested();

public slots:
    void onFixtureDirectoryChanged(const Archive::DirectoryChangeSignal &change);
    // The device types were read again: each fixture's items are made again from its type as it
    // is now (another size, a layer gained or lost), as selected as they were.
    void onFixtureTypesChanged();

protected:
    // Interaction hooks of the base scene.
    void modeChanged(int oldMode, int newMode) override;
    void pressHook(QGraphicsSceneMouseEvent *event, int clickCount) override;
    void moveHook(QGraphicsSceneMouseEvent *event) override;
    void releaseHook(QGraphicsSceneMouseEvent *event) override;
    bool interceptContextMenu(QGraphicsSceneContextMenuEvent *event) override;
    void contextMenuHook(QGraphicsSceneContextMenuEvent *event) override;
    void selectInRect(const QRectF &rect, bool rightToLeft, Qt::KeyboardModifiers modifiers) override;
    void selectItems(const QList<QGraphicsItem *> &items, Qt::KeyboardModifiers modifiers) override;
    void selectAll() override;
    bool keyMove(const QPointF &delta) override;
    void deletePressed(Qt::KeyboardModifiers modifiers) override;
    bool canCopyDrag(Qt::KeyboardModifiers modifiers) override;
    QRectF dragRect() override;
    bool dragMove(QPointF &delta, Qt::KeyboardModifiers modifiers) override;
    QRectF dragBounds() const override;
    bool applyDrag(const QPointF &delta, int sequence, bool final) override;
    void endDrag() override;

    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void dragEnterEvent(QGraphicsSceneDragDropEvent *event) override;
    void dragMoveEvent(QGraphicsSceneDragDropEvent *event) override;
    void dragLeaveEvent(QGraphicsSceneDragDropEvent *event) override;
    void dropEvent(QGraphicsSceneDragDropEvent *event) override;
    void drawBackground(QPainter *painter, const QRectF &rect) override;

private:
    struct PendingClick
    {
        int state = -1;
        int arrayId = -1;
        int id = -1;
        void clear() { *this = PendingClick(); }
    };
    struct DevicePreviewRecord
    {
        FixtureTypeKey type;
        int number = 0;
        int flexibleCount = 0;
        int flexibleSpacing = 0;
        PlanFixtureItem *item = nullptr; // owned through the scene
    };

    // Show following.
    void onProjectPropertiesChanged(const Archive::ObjectChangeSignal &change);
    void onCapturePresetChanged(const Archive::ObjectChangeSignal &change);
    void onFixturesChanged(const Archive::ArrayChangeSignal &change);
    void onGroupsChanged(const Archive::ArrayChangeSignal &change);
    void onSelectionChanged(const IdChangeSet &removed, const IdChangeSet &added);
    void onPreferenceValueChanged(int id, const QVariant &value);
    void applyPreferences();
    void removeFixtureItems(uint32_t fixtureId);
    void updateGroupItem(uint32_t groupId, const ShowObjects::Group &group);
    void setDisplayMode(uint8_t mode);
    void setBackgroundScale(double factor);
    void setBackgroundOpacity(double opacity);
    void setPositionUnits(unsigned units);
    void setFixtureItemsSelected(const Pylon::bitvector &fixtures, bool selected, bool viaGroup);
    void setGroupItemsSelected(const Pylon::bitvector &groups, bool selected);
    void setLayerItemsSelected(const Pylon::bitvector &layerKeys, bool selected);
    void renumberSelectionOrder();
    void drawVideoBackground(QPainter *painter);
    PlanFixtureItem *createLayerItem(const FixtureTemplate &fixtureTemplate, int layer, bool modular);

    // Interaction.
    void pressFixture(QGraphicsSceneMouseEvent *event, int clickCount, PlanFixtureItem *item);
    bool passesPageModeTest(const ShowObjects::Fixture &fixture, uint32_t fixtureId, int layer) const;
    void prepareDrag(QGraphicsSceneMouseEvent *event, PlanFixtureItem *item);
    void applyPendingClicks();
    void selectByArray(int arrayId, uint32_t id, int flags);
    bool selectionHoldsLocked() const;
    void updateHover(const QPointF &scenePos);
    void dimMagnifiedFixture(bool on);
    bool takeTabKey(QKeyEvent *event);
    bool takeArrowKey(QKeyEvent *event);

    // Placement.
    void moveNewFixturePreview(const QPointF &scenePos, Qt::KeyboardModifiers modifiers);
    void showNewFixturePreview(bool visible);
    void rotateNewFixture(int angle);
    void placeNewFixture();
    ShowObjects::FixtureCreateInfo newFixtureInfo() const;
    void placementToolTip();
    QPointF previewRotationOffset(int layer) const;
    void movePreviewTo(const QPointF &position);
    void clearNewFixturePreview();
    void buildDevicePreview(const QVector<PanelDragRecord> &records);
    void moveDevicePreview(const QPointF &scenePos, Qt::KeyboardModifiers modifiers);
    void clearDevicePreview();
    void pixelToolTip(FlexiPlanFixtureItem *item);
    void clearQuickAddressing();
    void pressQuickAddressing(QGraphicsSceneMouseEvent *event);

    PendingClick m_pendingReplace;
    PendingClick m_pendingRemoval;
    QRect m_captureRect;
    QRect m_activeArea;
    QRectF m_activeAreaMm;
    QRectF m_workspaceRect;
    KELPlanToolTip *m_toolTip = nullptr;
    QString m_unitsSuffix;
    std::array<PlanFixtureItem *, kLayerSlots> m_layerItems{};
    std::array<KELPlanGroup *, kGroupSlots> m_groupItems{};

    PlanFixtureItem *m_draggedItem = nullptr;
    KELPlanGroup *m_draggedGroupItem = nullptr;
    KELPlanGroupAnchor *m_draggedAnchor = nullptr;
    int m_dragKind = -1;
    Pylon::bitvector m_draggedIds;
    bool m_snapToFixture = true;
    bool m_pressed = false;
    std::vector<PlanFixtureItem *> m_preview;
    const FixtureTemplate *m_newType = nullptr;
    int m_newRotation = 0;
    std::vector<std::vector<DevicePreviewRecord>> m_devicePreview;
    QRectF m_devicePreviewRect;
    FlexiPlanFixtureItem *m_editedFlexible = nullptr;
    QuickAddressingTypes m_quickTypes;
    Pylon::bitvector m_addressed{kFixtureSlots};
    // The fixture of the last Quick Addressing click as it was before it, until the next click.
    struct QuickClick {
        int fixture = -1;
        int number = -1;
        int highlight = 0;
        bool addressed = false;
    } m_lastQuickClick;

    bool m_fixtureAdjusterMode = false;
    bool m_edgeCompensationMode = false;
    double m_backgroundOpacity = -1.0;
    bool m_pageModeActive = false;
    uint8_t m_displayMode = PlainDisplay;
    SetupPlanEdits::LockedFixtures m_locked;
    int m_selectionZ = 0;
    std::map<FixtureTypeKey, ShowObjects::FlexibleLayoutParams> m_flexibleSettings;
    FlexibleFixturePrompt m_flexiblePrompt;
    PlanColourScheme m_scheme;
    std::unique_ptr<RubberBand::Selector> m_selector;
    std::unique_ptr<FixtureRenderSettings> m_renderSettings;
    std::unique_ptr<MagnifiedFixture> m_magnifier;

    std::unique_ptr<Archive::ObjectTransponder> m_projectTransponder;
    std::unique_ptr<Archive::ObjectTransponder> m_presetTransponder;
    std::unique_ptr<Archive::ArrayTransponder> m_fixturesTransponder;
    std::unique_ptr<Archive::ArrayTransponder> m_groupsTransponder;
    std::unique_ptr<Archive::DirectoryTransponderBase> m_directoryTransponder;
    std::unique_ptr<SelectionManager::Transponder> m_selectionObserver;
};
