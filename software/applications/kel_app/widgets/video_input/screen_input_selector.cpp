/*
 * Shows the viewport of a screen source as an overlay window on that screen and keeps the two in
 * step in both directions. Checking the show action creates the overlay, and each way of closing
 * it goes through unchecking that action, whose toggled signal does the work. Viewport changes
 * from the model reach the overlay through updateOverlay, which turns native pixels into logical
 * ones; moves of the overlay return through onAreaChanged, which converts them back. The overlay
 * exists only while shown, so its lock state and title are applied again each time it opens.
 */
#include "widgets/video_input/screen_input_selector.h"

#include "appengine/video_input/source_list_models.h"
#include "appengine/video_input/video_input_config_model.h"
#include "kel_app/main/icons/icon_registry.h"
#include "scaling/dpi.h"
#include "widgets/desktop_area_selector.h"

#include "show_objects/objects/presets/video_capture_properties.h"

#include <QAction>
#include <QCoreApplication>
#include <QScreen>
#include <QSignalBlocker>
#include <QTimer>

using namespace VideoInput;
using Model = VideoInputConfigPropertyModel;

namespace {
constexpr int kReopenGuardMs = 200;
}

ScreenInputSelector::ScreenInputSelector(Model *model, ScreenModel *screens, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_screens(screens)
    , m_show(new QAction(this))
    , m_lock(new QAction(this))
{
    m_show->setCheckable(true);
    m_show->setIcon(Icons::icon(113));
    m_lock->setCheckable(true);
    m_lock->setIcon(Icons::icon(129));
    connect(m_show, &QAction::toggled, this, [this](bool on) { onShowToggled(on); });
    connect(m_lock, &QAction::toggled, this, [this](bool on) {
        if (m_overlay)
            m_overlay->locked = on;
    });
    // Another source or list row can mean another screen, so the show action is unchecked, which
    // closes the overlay rather than moving it. A viewport change only repositions an overlay that
    // is already open.
    connect(model, &AbstractPropertyModel::valueChanged, this, [this](int id, const QVariant &value) {
        if (id == Model::Source) {
            m_show->setChecked(false);
            updateActions();
        } else if (id == Model::SourceIndex) {
            m_show->setChecked(false);
        } else if (id == Model::Viewport && m_overlay) {
            if (QScreen *screen = currentScreen())
                updateOverlay(screen, value.toRect());
        }
    });
    updateActions();
}

ScreenInputSelector::~ScreenInputSelector() = default;

void ScreenInputSelector::updateActions()
{
    const bool screenSource = m_model && m_model->value(Model::Source).toInt() == ShowObjects::CaptureSource_SCREEN;
    m_show->setEnabled(screenSource);
    m_lock->setEnabled(screenSource);
}

QScreen *ScreenInputSelector::currentScreen() const
{
    if (!m_model || m_model->value(Model::Source).toInt() != ShowObjects::CaptureSource_SCREEN || !m_screens)
        return nullptr;
    const int row = m_model->value(Model::SourceIndex).toInt();
    // The stored row may lie outside the current list; the caller then gets no screen and opens no
    // overlay.
    if (row < 0 || row >= m_screens->rowCount())
        return nullptr;
    return m_screens->index(row, 0).data(ItemRole).value<QScreen *>();
}

void ScreenInputSelector::onShowToggled(bool on)
{
    if (!on) {
        closeOverlay();
        return;
    }
    // Moving the focus away closes the overlay, so a click on the show button could close it and
    // at once ask for it again. Such a check is undone here, with signals blocked so that this
    // slot is not entered a second time.
    if (m_recentlyClosed) {
        const QSignalBlocker blocker(m_show);
        m_show->setChecked(false);
        return;
    }
    if (QScreen *screen = currentScreen())
        openOverlay(screen);
}

void ScreenInputSelector::closeOverlay()
{
    // The overlay asks to close from inside its own key and focus handling, which runs on
    // after the request returns: it is hidden now and deleted once that handling is over.
    DesktopAreaSelector *overlay = m_overlay.release();
    if (!overlay)
        return;
    // Hiding can change the focus and bring another close request, which must no longer reach this
    // object.
    overlay->disconnect(this);
    overlay->hide();
    overlay->deleteLater();
}

void ScreenInputSelector::openOverlay(QScreen *screen)
{
    m_overlay = std::make_unique<DesktopAreaSelector>(nullptr);
    connect(m_overlay.get(), &DesktopAreaSelector::selectedAreaChanged, this, [this] { onAreaChanged(); });
    connect(m_overlay.get(), &DesktopAreaSelector::closeRequest, this, [this] {
        m_show->setChecked(false);
        m_recentlyClosed = true;
        QTimer::singleShot(kReopenGuardMs, this, [this] { m_recentlyClosed = false; });
    });
    m_overlay->setFocus();
    m_overlay->locked = m_lock->isChecked();
    updateOverlay(screen, m_model ? m_model->value(Model::Viewport).toRect() : QRect());
    m_overlay->show();
    retranslate();
}

void ScreenInputSelector::updateOverlay(QScreen *screen, const QRect &rect)
{
    if (!m_overlay)
        return;
    // The viewport counts from its screen's corner: (100, 50) on a screen whose native origin is
    // (1920, 0) becomes (2020, 50).
    const QRect moved = rect.translated(Tessella::nativeScreenGeometry(screen).topLeft());
    const QRectF logical = Tessella::logicalRect(QRectF(moved), screen);
    // Without the blocker, setSelectedArea would signal a change and onAreaChanged would write the
    // rounded area back into the model.
    const QSignalBlocker blocker(m_overlay.get());
    m_overlay->setSelectedArea(logical);
    m_overlay->setAreaSize(rect.size());
    m_overlay->setScreenRect(screen->geometry());
}

void ScreenInputSelector::onAreaChanged()
{
    if (!m_overlay || !m_model)
        return;
    QRectF area = m_overlay->selectedArea();
    QScreen *screen = currentScreen();
    // The logical origin comes off before scaling, because the viewport is relative to the screen.
    if (screen)
        area.translate(-QPointF(screen->geometry().topLeft()));
    const QRectF device = Tessella::deviceRect(area, screen);
    m_model->setValue(Model::Viewport, device.toRect());
}

void ScreenInputSelector::retranslate()
{
    m_show->setToolTip(QCoreApplication::translate("QObject", "Show screen viewport"));
    m_lock->setToolTip(QCoreApplication::translate("QObject", "Lock screen viewport"));
    if (m_overlay)
        m_overlay->setWindowTitle(QCoreApplication::translate("QObject", "R6-UD Screen Capture"));
}
