/*
 * Implements four independent helpers for panels. The two labels wrap an inner label and pass
 * text, colours and frame on to it: one picks its text colour by kind, the other shows a frame
 * only around a non-empty value and reserves the room for it beforehand. The spacer consists of
 * nothing but its size policy. The combo box handler listens to the model's signals before and
 * after a change, and silences the combo box in between.
 */
#include "sections/small_widgets.h"

#include "palette/palette.h"

#include <QComboBox>
#include <QEvent>
#include <QStyle>
#include <QStyleOptionFrame>

#include "events/style_events.h"

namespace {
// The style announces a replaced user palette with an event type registered at run time.
bool isUserPaletteChange(const QEvent *event)
{
    return event->type() == Tessella::userPaletteChangeEventType();
}
} // namespace

NotifyLabel::NotifyLabel(QWidget *parent)
    : NotifyLabel(None, parent)
{
}

NotifyLabel::NotifyLabel(Kind kind, QWidget *parent)
    : ProxyWidget<ElidedLabel>(parent)
    , m_kind(kind)
{
    // setKind() returns early for an unchanged kind, so the first colouring has to happen here.
    recolour();
}

std::optional<Tessella::UserPalette::ColourRole> NotifyLabel::paletteRole(int kind)
{
    switch (kind) {
    case Success: return Tessella::UserPalette::Success;
    case Warning: return Tessella::UserPalette::Warning;
    case Error: return Tessella::UserPalette::Error;
    // None and any unknown number have no role, which leaves the label in its ordinary colour.
    default: return std::nullopt;
    }
}

void NotifyLabel::setKind(Kind kind)
{
    if (kind == m_kind)
        return;
    m_kind = kind;
    recolour();
}

void NotifyLabel::setText(const QString &text)
{
    child()->setText(text);
}

QString NotifyLabel::text() const
{
    return child()->text();
}

void NotifyLabel::recolour()
{
    const auto role = paletteRole(m_kind);
    // The role is set first because the loop below writes its brushes to the child's foreground
    // role. The palette starts from this widget's own, not the child's, so going from Error back
    // to None leaves no error colour behind.
    child()->setForegroundRole(role ? QPalette::Text : foregroundRole());
    QPalette p = palette();
    if (role) {
        const Tessella::UserPalette user = Tessella::userPalette(this);
        for (const auto group : {QPalette::Active, QPalette::Disabled, QPalette::Inactive})
            p.setBrush(group, child()->foregroundRole(), user.brush(group, *role));
    }
    child()->setPalette(p);
}

bool NotifyLabel::event(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        child()->setForegroundRole(paletteRole(m_kind) ? QPalette::Text : foregroundRole());
    else if (event->type() == QEvent::ContentsRectChange)
        child()->setContentsMargins(contentsMargins());
    else if (isUserPaletteChange(event))
        recolour();
    return ProxyWidget<ElidedLabel>::event(event);
}

ValueDisplayLabel::ValueDisplayLabel(QWidget *parent)
    : ProxyWidget<QLabel>(parent)
{
    setSizePolicy(QSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred, QSizePolicy::Label));
    // The values shown are names and numbers, often from outside files: never markup.
    child()->setTextFormat(Qt::PlainText);
}

void ValueDisplayLabel::setText(const QString &text)
{
    child()->setText(text);
    child()->setFrameShape(m_framed && !text.isEmpty() ? QFrame::StyledPanel : QFrame::NoFrame);
    updateGeometry();
}

void ValueDisplayLabel::clear()
{
    child()->clear();
    child()->setFrameShape(QFrame::NoFrame);
    updateGeometry();
}

void ValueDisplayLabel::setFramed(bool framed)
{
    m_framed = framed;
    // Setting the same text again makes setText() decide anew whether the frame shows.
    setText(child()->text());
}

void ValueDisplayLabel::setMinimumTextWidth(int width)
{
    if (width == m_minimumTextWidth)
        return;
    m_minimumTextWidth = width;
    updateGeometry();
}

// A framed label without its frame yet is measured with the room the frame will take, so
// its size does not jump when a value arrives.
QSize ValueDisplayLabel::withFrameRoom(QSize hint) const
{
    // A visible frame is already part of the child's hint. Otherwise, if the style insets a 40x16
    // hint to 36x12, the difference of 4 is added each way, giving 44x20. The minimum width is
    // applied after that, so it includes the frame: 80 makes it 80x20.
    if (m_framed && child()->frameShape() != QFrame::StyledPanel) {
        QStyleOptionFrame option;
        option.initFrom(child());
        option.rect = QRect(QPoint(0, 0), hint);
        option.frameShape = QFrame::StyledPanel;
        option.lineWidth = child()->lineWidth();
        option.midLineWidth = child()->midLineWidth();
        const QRect inner = style()->subElementRect(QStyle::SE_ShapedFrameContents, &option, child());
        hint += QSize(hint.width() - inner.width(), hint.height() - inner.height());
    }
    return hint.expandedTo(QSize(m_minimumTextWidth, -1));
}

QSize ValueDisplayLabel::sizeHint() const
{
    return withFrameRoom(child()->sizeHint());
}

QSize ValueDisplayLabel::minimumSizeHint() const
{
    return withFrameRoom(child()->minimumSizeHint());
}

SpacerWidget::SpacerWidget(Qt::Orientations orientations, int stretch, QWidget *parent)
    : QWidget(parent)
{
    // A direction not asked for stays Ignored with stretch 0; Qt::Horizontal with stretch 2
    // expands in width only.
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    if (orientations & Qt::Horizontal) {
        policy.setHorizontalPolicy(QSizePolicy::Expanding);
        policy.setHorizontalStretch(stretch);
    }
    if (orientations & Qt::Vertical) {
        policy.setVerticalPolicy(QSizePolicy::Expanding);
        policy.setVerticalStretch(stretch);
    }
    setSizePolicy(policy);
}

QuietComboBoxHandler::QuietComboBoxHandler(QObject *parent)
    : QObject(parent)
{
}

void QuietComboBoxHandler::setComboBox(QComboBox *combo)
{
    if (combo == m_combo)
        return;
    if (m_model)
        m_model->disconnect(this);
    m_combo = combo;
    // The model is taken once, so the combo box must have its model before this call. Only resets,
    // insertions and removals are covered, not moves or data changes.
    m_model = combo ? combo->model() : nullptr;
    if (!m_model)
        return;
    connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this, &QuietComboBoxHandler::block);
    connect(m_model, &QAbstractItemModel::rowsAboutToBeRemoved, this, &QuietComboBoxHandler::block);
    connect(m_model, &QAbstractItemModel::rowsAboutToBeInserted, this, &QuietComboBoxHandler::block);
    connect(m_model, &QAbstractItemModel::modelReset, this, &QuietComboBoxHandler::unblock);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &QuietComboBoxHandler::unblock);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &QuietComboBoxHandler::unblock);
}

void QuietComboBoxHandler::setRestoreFunction(std::function<int()> restore)
{
    m_restore = std::move(restore);
}

void QuietComboBoxHandler::block()
{
    // Counted, because changes can nest: the signals return only when the outermost change has
    // ended.
    ++m_blocks;
    if (m_combo)
        m_combo->blockSignals(true);
}

void QuietComboBoxHandler::unblock()
{
    // With two blocks open the first call goes from 2 to 1 and stops here; the second reaches 0
    // and goes on.
    if (m_blocks > 0 && --m_blocks > 0)
        return;
    if (!m_combo)
        return;
    // The index is restored while signals are still blocked, so listeners get no
    // currentIndexChanged for it. Without a restore function the selection stays as the combo box
    // left it.
    if (m_restore)
        m_combo->setCurrentIndex(m_restore());
    m_combo->blockSignals(false);
}
