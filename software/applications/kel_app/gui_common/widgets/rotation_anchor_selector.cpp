/*
 * Builds the grid and leaves the choice to the button group, where each button's id is the number
 * of its anchor. Clicks and setCurrentAnchor() both change a button's checked state, and the
 * idToggled handler turns that into currentAnchorChanged. Clearing the choice is the exception:
 * the handler ignores buttons going off, so setCurrentAnchor() emits the signal itself.
 */
#include "widgets/rotation_anchor_selector.h"

#include "widgets/program_icon.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QPainter>
#include <QStyleOptionButton>

// Draws only a highlight and the icon, without the style's button frame. A button held down is
// highlighted like a checked one, so a press shows before it takes effect.
void RotationAnchorButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (isChecked() || isDown())
        painter.fillRect(rect(), palette().brush(QPalette::Highlight));
    QIcon::Mode mode = QIcon::Normal;
    if (!isEnabled())
        mode = QIcon::Disabled;
    else if (underMouse() || hasFocus() || isDown())
        mode = QIcon::Active;
    icon().paint(&painter, rect(), Qt::AlignCenter, mode, isChecked() ? QIcon::On : QIcon::Off);
}

RotationAnchorSelector::RotationAnchorSelector(QWidget *parent)
    : TranslatableWidget<QWidget>(parent)
    , m_group(new QButtonGroup(this))
{
    using A = Kel::RotationAnchor;
    // Laid out as on screen; row and column index the grid cells directly.
    const A rows[3][3] = {{A::TopLeft, A::Top, A::TopRight}, {A::Left, A::Center, A::Right},
                          {A::BottomLeft, A::Bottom, A::BottomRight}};
    auto *grid = new QGridLayout(this);
    grid->setSpacing(12);
    grid->setContentsMargins(0, 0, 0, 0);
    const QIcon icon = programIcon("rotation_anchor.svg");
    QWidget *previous = nullptr;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            auto *button = new RotationAnchorButton(this);
            button->setFocusPolicy(Qt::StrongFocus);
            button->setIcon(icon);
            button->setFixedSize(9, 9);
            button->setFlat(true);
            button->setCheckable(true);
            button->setAutoFillBackground(true);
            button->setBackgroundRole(QPalette::NoRole);
            // The id is cast back to the anchor in the handler, currentAnchor() and retranslate().
            m_group->addButton(button, int(rows[r][c]));
            grid->addWidget(button, r, c, Qt::AlignCenter);
            // Chains the Tab order row by row, left to right.
            if (previous)
                setTabOrder(previous, button);
            previous = button;
        }
    }
    m_group->setExclusive(true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
    // Focus given to the selector goes to the top left button.
    setFocusProxy(button(A::TopLeft));
    connect(m_group, qOverload<int, bool>(&QButtonGroup::idToggled), this, [this](int id, bool on) {
        // A change of choice toggles two buttons, the old one off and the new one on; reporting
        // only the latter gives one signal.
        if (on)
            emit currentAnchorChanged(Kel::RotationAnchor(id));
    });
}

QAbstractButton *RotationAnchorSelector::button(Kel::RotationAnchor anchor) const
{
    return m_group->button(int(anchor));
}

std::optional<Kel::RotationAnchor> RotationAnchorSelector::currentAnchor() const
{
    const int id = m_group->checkedId();
    // checkedId() is -1 while no button is checked.
    return id >= 0 ? std::optional<Kel::RotationAnchor>(Kel::RotationAnchor(id)) : std::nullopt;
}

void RotationAnchorSelector::setCurrentAnchor(std::optional<Kel::RotationAnchor> anchor)
{
    if (anchor) {
        // Checking the button that is already checked toggles nothing, so no signal follows.
        button(*anchor)->setChecked(true);
        return;
    }
    // With nothing checked there is nothing to clear, and no signal is sent.
    if (QAbstractButton *checked = m_group->checkedButton()) {
        // An exclusive group does not let its checked button be unchecked, so exclusivity is
        // lifted for that one step.
        m_group->setExclusive(false);
        checked->setChecked(false);
        m_group->setExclusive(true);
        emit currentAnchorChanged(std::nullopt);
    }
}

void RotationAnchorSelector::retranslate()
{
    for (QAbstractButton *b : m_group->buttons())
        b->setToolTip(Kel::rotationAnchorName(Kel::RotationAnchor(m_group->id(b))));
}

void RotationAnchorSelector::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(palette().color(QPalette::Highlight), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    // The frame runs through the centres of the corner buttons, which paint over it as children.
    // The conversion to QRectF keeps half pixels: a 9 x 9 button at 0,0 has its centre at 4.5,4.5,
    // not 4,4.
    const QPointF topLeft = QRectF(button(Kel::RotationAnchor::TopLeft)->geometry()).center();
    const QPointF bottomRight = QRectF(button(Kel::RotationAnchor::BottomRight)->geometry()).center();
    painter.drawRect(QRectF(topLeft, bottomRight));
}
