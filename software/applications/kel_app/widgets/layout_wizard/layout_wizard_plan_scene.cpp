/*
 * Keeps a grid of preview items, numbers them and reads them back as creation records. Shapes and
 * cell size come in through setLayerTemplates, setDimensions creates or deletes items under the
 * lowest free numbers, and renumber then rewrites all numbers in serpentine order. m_grid holds
 * the items row by row and m_freeNumbers tracks the numbers they use, so both must change together
 * with the items. The text size is static: one item's paint measures it for all.
 */
#include "layout_wizard_plan_scene.h"

#include "main/show_values.h"

#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/catalogue/show_types.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/log/debug_print.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// Valid numbers run from 1 to 65535, and number n sits at index n - 1 of m_freeNumbers. Being the
// largest uint16_t, it also lets the highlight lookups cast without loss.
constexpr int kNumberCount = 65535;

// Shared by every item: the text size depends only on the widest number and the font.
uint32_t s_maximumNumber = 1;
double s_textPointSize = -1;
double s_textThreshold = -1;

} // namespace

// ------------------------------------------------------------------ LayoutWizardPlanFixture

LayoutWizardPlanFixture::LayoutWizardPlanFixture(const PlanColourScheme &scheme, QGraphicsItem *parent)
    : QGraphicsItem(parent)
    , m_scheme(scheme)
{
}

// Leaves the scene's m_freeNumbers alone; addItem and renumber mark the number as taken
// themselves. The tooltip carries the number even where paint shows a dash.
void LayoutWizardPlanFixture::setNumber(uint32_t number)
{
    m_number = number;
    setToolTip(QString::number(number));
    update();
}

void LayoutWizardPlanFixture::addLayer(const LayoutLayerTemplate &layer)
{
    // boundingRect is computed from m_layers, so the scene has to be told before the list changes
    // or its index would keep the old bounds.
    prepareGeometryChange();
    m_layers.append(layer);
}

void LayoutWizardPlanFixture::setColourScheme(const PlanColourScheme &scheme)
{
    m_scheme = scheme;
    update();
}

QRectF LayoutWizardPlanFixture::boundingRect() const
{
    QRectF bounds;
    for (const LayoutLayerTemplate &layer : m_layers)
        bounds = bounds.isNull() ? layer.rect : bounds.united(layer.rect);
    return bounds;
}

// Drops only the text size. The threshold keeps the value measured with an earlier widest number,
// so longer numbers can push the text below it.
void LayoutWizardPlanFixture::setMaximumNumber(uint32_t number)
{
    s_maximumNumber = number;
    s_textPointSize = -1;
}

void LayoutWizardPlanFixture::resetTextThreshold()
{
    s_textThreshold = -1;
    s_textPointSize = -1;
}

void LayoutWizardPlanFixture::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    if (m_layers.isEmpty())
        return;
    QPen pen(m_scheme.brush(PlanColourScheme::OutlineRole), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    pen.setCosmetic(true);
    const QBrush &brush = m_scheme.brush(m_highlighted ? PlanColourScheme::HighlightCandidateRole
                                                       : PlanColourScheme::UnselectedRole);
    painter->setPen(pen);
    for (const LayoutLayerTemplate &layer : m_layers) {
        if (layer.paintShape == 0 || layer.paintShape == 2) {
            painter->fillRect(layer.rect, brush);
            const int columns = std::max(1, layer.pixelSize.width());
            const int rows = std::max(1, layer.pixelSize.height());
            // Size of the mark on the layer's first pixel: a 16 x 8 layer drawn 160 x 80 gets 10 x
            // 10. With fewer than four pixels the mark would hide much of the layer, so a 1 x 1
            // layer drawn 40 x 40 also gets 10 x 10.
            QSizeF cell(layer.rect.width() / columns, layer.rect.height() / rows);
            if (layer.pixelSize.width() * layer.pixelSize.height() < 4)
                cell /= 4.0;
            painter->fillRect(QRectF(layer.rect.topLeft(), cell), m_scheme.labelColourOn(brush.color()));
            painter->setBrush(Qt::NoBrush);
            painter->drawRect(layer.rect);
        } else if (layer.paintShape == 1) {
            painter->drawEllipse(layer.rect);
        }
    }
    if (!m_showNumber)
        return;
    const QRectF textRect = m_layers.last().rect;
    if (s_textPointSize < 0 || s_textThreshold < 0) {
        const QFontMetricsF metrics(painter->font());
        // The factor by which the font can be scaled until the widest number fills the rectangle;
        // the tighter axis wins. Text 18 high and 38 wide in a 40 x 40 rectangle gives min(40 /
        // 20, 40 / 40) = 1.
        const double fit = std::min(textRect.height() / (metrics.height() + 2),
                                    textRect.width() / (metrics.horizontalAdvance(QString::number(s_maximumNumber)) + 2));
        if (s_textPointSize < 0)
            s_textPointSize = painter->font().pointSizeF() * fit;
        // A 9 point font measured together with the threshold gives text three times as large as
        // it. When only the size is measured again, dashes appear once the new fit is a third of
        // the old or less.
        if (s_textThreshold < 0)
            s_textThreshold = 3.0 * fit;
    }
    QFont font = painter->font();
    if (s_textPointSize > 0)
        font.setPointSizeF(s_textPointSize);
    painter->setFont(font);
    painter->setPen(m_scheme.textColourOn(brush.color()));
    painter->drawText(textRect, Qt::AlignCenter,
                      s_textPointSize > s_textThreshold ? QString::number(m_number) : QStringLiteral("-"));
}

void LayoutWizardPlanFixture::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    if (auto *planScene = qobject_cast<LayoutWizardPlanScene *>(scene()))
        emit planScene->fixtureClicked(int(m_number));
    QGraphicsItem::mousePressEvent(event);
}

// ------------------------------------------------------------------ LayoutWizardPlanScene

LayoutWizardPlanScene::LayoutWizardPlanScene(const PlanColourScheme &scheme, QObject *parent)
    : QGraphicsScene(parent)
    , m_freeNumbers(kNumberCount, true)
    , m_scheme(scheme)
{
    const QSize canvas = ShowValues::currentCanvasSize();
    if (canvas.isValid())
        setSceneRect(0, 0, canvas.width(), canvas.height());
    setBackgroundBrush(m_scheme.brush(PlanColourScheme::PlanBackgroundRole));
    // The text sizes are static and outlive a scene, so values measured for an earlier preview
    // would otherwise be used here.
    LayoutWizardPlanFixture::resetTextThreshold();
}

LayoutWizardPlanScene::~LayoutWizardPlanScene() = default;

void LayoutWizardPlanScene::setShowNumbers(bool show)
{
    m_showNumbers = show;
    for (LayoutWizardPlanFixture *item : m_grid)
        item->setShowNumber(show);
}

void LayoutWizardPlanScene::setColourScheme(const PlanColourScheme &scheme)
{
    if (scheme == m_scheme)
        return;
    m_scheme = scheme;
    setBackgroundBrush(m_scheme.brush(PlanColourScheme::PlanBackgroundRole));
    for (LayoutWizardPlanFixture *item : m_grid)
        item->setColourScheme(scheme);
}

void LayoutWizardPlanScene::setLayerTemplates(const QVector<LayoutLayerTemplate> &templates, const QSizeF &cellSize)
{
    m_templates = templates;
    m_cellSize = cellSize;
    for (int row = 0; row < m_rows; ++row) {
        for (int column = 0; column < m_columns; ++column) {
            LayoutWizardPlanFixture *item = itemAt(row, column);
            item->clearLayers();
            for (const LayoutLayerTemplate &layer : templates)
                item->addLayer(layer);
            item->setPos(cellPosition(row, column));
        }
    }
    LayoutWizardPlanFixture::resetTextThreshold();
    update();
}

QPointF LayoutWizardPlanScene::cellPosition(int row, int column) const
{
    // Layers reach out from the item's origin by their reference points: the one reaching
    // furthest on each axis is moved back into the cell.
    double bx = 0;
    double by = 0;
    // A single layer is not shifted. Reference points (0, 0) and (-10, 5) give bx = -10 and by =
    // 5, so with cells of 100 x 50 the item at row 1, column 2 lies at (210, 45). createInfo adds
    // the reference point back, which puts the second layer at (200, 50), the cell's corner.
    if (m_templates.size() >= 2) {
        for (const LayoutLayerTemplate &layer : m_templates) {
            if (std::abs(layer.referencePoint.x()) > std::abs(bx))
                bx = layer.referencePoint.x();
            if (std::abs(layer.referencePoint.y()) > std::abs(by))
                by = layer.referencePoint.y();
        }
    }
    return QPointF(m_cellSize.width() * column - bx, m_cellSize.height() * row - by);
}

LayoutWizardPlanFixture *LayoutWizardPlanScene::itemAt(int row, int column) const
{
    if (row < 0 || row >= m_rows || column < 0 || column >= m_columns)
        return nullptr;
    return m_grid[size_t(row * m_columns + column)];
}

uint32_t LayoutWizardPlanScene::lowestFreeNumber() const
{
    const auto free = std::find(m_freeNumbers.begin(), m_freeNumbers.end(), true);
    if (free == m_freeNumbers.end())
        Pylon::fatalError("Assert: 'freeNumbers.any()' is FALSE", __LINE__, __FILE__);
    return uint32_t(free - m_freeNumbers.begin()) + 1;
}

void LayoutWizardPlanScene::addItem(int row, int column, uint32_t number)
{
    if (number == 0 || number > uint32_t(kNumberCount) || !m_freeNumbers[number - 1])
        Pylon::fatalError("Assert: 'freeNumbers.test(number - 1)' is FALSE", __LINE__, __FILE__);
    m_freeNumbers[number - 1] = false;
    auto *item = new LayoutWizardPlanFixture(m_scheme);
    item->setNumber(number);
    item->setShowNumber(m_showNumbers);
    item->setHighlighted(number <= 0xFFFF && m_highlighted.count(uint16_t(number)));
    for (const LayoutLayerTemplate &layer : m_templates)
        item->addLayer(layer);
    item->setPos(cellPosition(row, column));
    m_grid[size_t(row * m_columns + column)] = item;
    // Qualified because this class's own addItem hides the base one. The scene owns the item from
    // here on; m_grid only points to it.
    QGraphicsScene::addItem(item);
}

// Frees the number and deletes the item, whose destructor takes it out of the scene. The slot in
// m_grid still holds the old pointer, so the caller must regrid before reading it again.
void LayoutWizardPlanScene::removeItem(LayoutWizardPlanFixture *item)
{
    if (!item)
        return;
    if (item->number() >= 1 && item->number() <= uint32_t(kNumberCount))
        m_freeNumbers[item->number() - 1] = true;
    delete item;
}

// Items inside both the old and the new size keep their numbers; new slots take the lowest free
// ones, new rows first. Growing a 2 x 2 grid numbered 1 to 4 to 3 x 3 gives the third row 5, 6, 7
// and the third column 8, 9. Negative sizes count as 0.
void LayoutWizardPlanScene::setDimensions(const QSize &size)
{
    const int newColumns = std::max(0, size.width());
    const int newRows = std::max(0, size.height());
    const int oldRows = m_rows;
    // Copies the overlap of both grids and leaves new slots null. Indices depend on the column
    // count, so items have to move.
    const auto regrid = [this](int rows, int columns) {
        std::vector<LayoutWizardPlanFixture *> grid(size_t(rows * columns), nullptr);
        for (int row = 0; row < std::min(rows, m_rows); ++row)
            for (int column = 0; column < std::min(columns, m_columns); ++column)
                grid[size_t(row * columns + column)] = m_grid[size_t(row * m_columns + column)];
        m_grid = std::move(grid);
        m_rows = rows;
        m_columns = columns;
    };
    if (newRows < m_rows) {
        for (int row = newRows; row < m_rows; ++row)
            for (int column = 0; column < m_columns; ++column)
                removeItem(itemAt(row, column));
        // Must come before the columns are trimmed: m_rows then no longer covers the deleted rows,
        // and items where both ranges meet are not deleted twice.
        regrid(newRows, m_columns);
    }
    if (newColumns < m_columns) {
        for (int row = 0; row < m_rows; ++row)
            for (int column = newColumns; column < m_columns; ++column)
                removeItem(itemAt(row, column));
    }
    // Keeps every surviving item at its row and column.
    regrid(newRows, newColumns);
    for (int row = oldRows; row < newRows; ++row)
        for (int column = 0; column < newColumns; ++column)
            addItem(row, column, lowestFreeNumber());
    for (int column = 0; column < newColumns; ++column)
        for (int row = 0; row < std::min(oldRows, newRows); ++row)
            if (!itemAt(row, column))
                addItem(row, column, lowestFreeNumber());
}

void LayoutWizardPlanScene::renumber(Layout::Direction direction, Pylon::Corner corner, int bandSize,
                                     uint16_t startNumber)
{
    if (corner < Pylon::TopLeftCorner || corner > Pylon::BottomRightCorner)
        Pylon::fatalError("Trap: '\"Invalid corner for daisy chain renumbering.\"' is TRUE", __LINE__, __FILE__);
    // Every item gets a new number below, so the ones held now must not count as taken.
    std::fill(m_freeNumbers.begin(), m_freeNumbers.end(), true);
    const uint32_t count = uint32_t(m_rows * m_columns);
    // The numbers end at the highest fixture number: a start too close to it moves down.
    if (count > 0 && uint32_t(startNumber) + count - 1 > uint32_t(kNumberCount))
        startNumber = uint16_t(std::max<int64_t>(1, int64_t(kNumberCount) - count + 1));
    // With 10 cells, a start of 65530 has become 65526 by now, which makes the last number 65535.
    const uint32_t last = count + startNumber - 1;
    bool conflict = false;
    if (const auto directory = Archive::getObject<ShowObjects::FixtureDirectory>(ShowObjects::SINGLETON_ARRAY_ID,
                                                                                ShowObjects::FixtureDirectoryId)) {
        // The directory is ordered by number, so the first entry at or above the start decides:
        // there is a conflict if it does not lie past the last number. The result is only
        // signalled; numbering goes on either way.
        const auto first = directory->map.lower_bound(double(startNumber));
        conflict = count > 0 && first != directory->map.end() && first->first <= double(last);
    }
    emit numberConflictStatusChanged(conflict);
    LayoutWizardPlanFixture::setMaximumNumber(last);

    const bool top = corner == Pylon::TopLeftCorner || corner == Pylon::TopRightCorner;
    const bool left = corner == Pylon::TopLeftCorner || corner == Pylon::BottomLeftCorner;
    const bool horizontal = direction == Layout::Horizontal;
    // Lines are rows (Horizontal) or columns (Vertical); each runs across the other axis.
    const int lines = horizontal ? m_rows : m_columns;
    const int across = horizontal ? m_columns : m_rows;
    const bool linesForward = horizontal ? top : left;
    const bool acrossForward = horizontal ? left : top;
    const int band = bandSize > 0 ? bandSize : std::max(1, lines);
    uint32_t number = startNumber;
    for (int k = 0; k < lines; ++k) {
        const int line = linesForward ? k : lines - 1 - k;
        // The direction alternates from line to line and starts afresh with each band. Horizontal
        // from the top left with a band of 3, four rows of three read 1 2 3, 6 5 4, 7 8 9 and 10
        // 11 12. With bandSize 0 all lines form one band and the last row reads 12 11 10.
        const bool forward = ((k % band) % 2 == 0) == acrossForward;
        for (int a = 0; a < across; ++a) {
            const int position = forward ? a : across - 1 - a;
            LayoutWizardPlanFixture *item = horizontal ? itemAt(line, position) : itemAt(position, line);
            if (number == 0 || number > uint32_t(kNumberCount) || !m_freeNumbers[number - 1])
                Pylon::fatalError("Assert: 'freeNumbers.test(number-1)' is FALSE", __LINE__, __FILE__);
            m_freeNumbers[number - 1] = false;
            item->setNumber(number);
            // The highlight belongs to the number, not to the cell, so it has to be looked up
            // again.
            item->setHighlighted(m_highlighted.count(uint16_t(number)) != 0);
            ++number;
        }
    }
}

void LayoutWizardPlanScene::setHighlightedNumbers(const std::set<uint16_t> &numbers)
{
    m_highlighted = numbers;
    for (LayoutWizardPlanFixture *item : m_grid)
        item->setHighlighted(item->number() <= 0xFFFF && m_highlighted.count(uint16_t(item->number())) != 0);
}

ShowObjects::FixtureCreateInfo LayoutWizardPlanScene::createInfo(const LayoutWizardPlanFixture &item) const
{
    ShowObjects::FixtureCreateInfo info;
    info.fixtureNumber = item.number();
    for (const LayoutLayerTemplate &layer : item.layers()) {
        ShowObjects::LayerCreateRecord record;
        record.size = layer.pixelSize;
        record.offset = item.pos() + layer.referencePoint;
        info.layers.append(record);
    }
    return info;
}

// Records follow the order of the given list, repeats included. Numbers without an item are left
// out, so the result can be shorter than the list.
QVector<ShowObjects::FixtureCreateInfo> LayoutWizardPlanScene::createInfosForNumbers(const QList<uint16_t> &numbers) const
{
    std::map<uint32_t, const LayoutWizardPlanFixture *> byNumber;
    for (const LayoutWizardPlanFixture *item : m_grid)
        byNumber[item->number()] = item;
    QVector<ShowObjects::FixtureCreateInfo> infos;
    for (const uint16_t number : numbers) {
        const auto found = byNumber.find(number);
        if (found != byNumber.end())
            infos.append(createInfo(*found->second));
    }
    return infos;
}

QVector<ShowObjects::FixtureCreateInfo> LayoutWizardPlanScene::allCreateInfos() const
{
    std::vector<const LayoutWizardPlanFixture *> items(m_grid.begin(), m_grid.end());
    // m_grid runs row by row, while in a serpentine the second row may read 6 5 4; sorting puts
    // the records in number order.
    std::sort(items.begin(), items.end(), [](auto *a, auto *b) { return a->number() < b->number(); });
    QVector<ShowObjects::FixtureCreateInfo> infos;
    infos.reserve(int(items.size()));
    for (const LayoutWizardPlanFixture *item : items)
        infos.append(createInfo(*item));
    return infos;
}

bool LayoutWizardPlanScene::event(QEvent *event)
{
    // Setting the scene's font sends this event, and the shared sizes were measured with the old
    // font.
    if (event->type() == QEvent::FontChange) {
        LayoutWizardPlanFixture::resetTextThreshold();
        update();
    }
    return QGraphicsScene::event(event);
}

// ------------------------------------------------------------------ LayoutWizardPlanView

LayoutWizardPlanView::LayoutWizardPlanView(QGraphicsScene *scene, QWidget *parent)
    : QGraphicsView(scene, parent)
{
    setMouseTracking(true);
    setCacheMode(QGraphicsView::CacheBackground);
    setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    setResizeAnchor(QGraphicsView::NoAnchor);
    setDragMode(QGraphicsView::NoDrag);
}

void LayoutWizardPlanView::fitScene()
{
    // The margin of 6 scene units on each side keeps the border items' outlines off the view's
    // edge.
    if (scene())
        fitInView(sceneRect().adjusted(-6, -6, 6, 6), Qt::KeepAspectRatio);
}

void LayoutWizardPlanView::resizeEvent(QResizeEvent *event)
{
    QGraphicsView::resizeEvent(event);
    fitScene();
}
