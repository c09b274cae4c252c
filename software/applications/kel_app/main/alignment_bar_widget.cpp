/*
 * Builds a fixed-size row of controls and sends their joint state to the video output. The
 * constructor sets the starting values, connects the change signals to sendParameters() and then
 * calls it once itself. sendParameters() reads the controls afresh each time, so no copy of the
 * settings is kept here; it also picks which of the speed and position boxes is visible. The
 * output pointer is used during construction already, so it must be valid by then.
 */
#include "kel_app/main/alignment_bar_widget.h"
#include "input/clamping_spin_box.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QStackedWidget>

AligmentBarWidget::AligmentBarWidget(VideoOutput *output, QWidget *parent)
    : QFrame(parent)
    , m_output(output)
{
    auto *layout = new QHBoxLayout(this);
    layout->setObjectName(QStringLiteral("layout"));
    auto *label = new QLabel(tr("Alignment Bar:"), this);
    label->setObjectName(QStringLiteral("label"));
    layout->addWidget(label);

    m_colour = new QComboBox(this);
    m_colour->setObjectName(QStringLiteral("colourComboBox"));
    // The item's index is what sendParameters() passes on as the colour, so the order matters:
    // White is 0, Blue is 3.
    m_colour->addItems({tr("White"), tr("Red"), tr("Green"), tr("Blue")});
    m_colour->setToolTip(tr("Colour"));
    layout->addWidget(m_colour);

    m_width = new ClampingSpinBox(this);
    m_width->setObjectName(QStringLiteral("widthSpinBox"));
    m_width->setRange(1, 50);
    m_width->setValue(5);
    m_width->setSuffix(tr("px"));
    m_width->setToolTip(tr("Width"));
    layout->addWidget(m_width);

    m_angle = new ClampingSpinBox(this);
    m_angle->setObjectName(QStringLiteral("angleSpinBox"));
    m_angle->setRange(0, 180);
    m_angle->setValue(0);
    m_angle->setSuffix(tr("\u00B0"));
    m_angle->setToolTip(tr("Angle"));
    layout->addWidget(m_angle);

    m_moving = new QCheckBox(tr("moving"), this);
    m_moving->setObjectName(QStringLiteral("movingCheckBox"));
    m_moving->setChecked(true);
    m_moving->setToolTip(tr("Static or moving"));
    layout->addWidget(m_moving);

    m_stack = new QStackedWidget(this);
    m_stack->setObjectName(QStringLiteral("speedPositionStack"));
    m_speed = new ClampingDoubleSpinBox(m_stack);
    m_speed->setObjectName(QStringLiteral("speedSpinBox"));
    m_speed->setRange(0, 100);
    m_speed->setValue(50);
    m_speed->setSuffix(tr("%"));
    m_speed->setToolTip(tr("Speed"));
    m_position = new ClampingDoubleSpinBox(m_stack);
    m_position->setObjectName(QStringLiteral("positionSpinBox"));
    m_position->setRange(0, 100);
    m_position->setSingleStep(0.5);
    m_position->setValue(50);
    m_position->setSuffix(tr("%"));
    m_position->setToolTip(tr("Position"));
    m_stack->addWidget(m_speed);
    m_stack->addWidget(m_position);
    layout->addWidget(m_stack);

    m_colour->setCurrentIndex(1);
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("AligmentBarWidget"));

    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    setAutoFillBackground(true);
    setFrameShape(QFrame::Box);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    // Connected only after the starting values are set, so that setup sends nothing half-built;
    // the call at the end sends the complete first state.
    connect(m_colour, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &AligmentBarWidget::sendParameters);
    connect(m_width, QOverload<int>::of(&QSpinBox::valueChanged), this, &AligmentBarWidget::sendParameters);
    connect(m_angle, QOverload<int>::of(&QSpinBox::valueChanged), this, &AligmentBarWidget::sendParameters);
    connect(m_speed, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, &AligmentBarWidget::sendParameters);
    connect(m_position, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &AligmentBarWidget::sendParameters);
    connect(m_moving, &QCheckBox::stateChanged, this, &AligmentBarWidget::sendParameters);
    sendParameters();
}

// One field carries two meanings, decided by the moving flag. With the box ticked and the speed at
// 50, it sends moving = true and 50; unticking shows the position box and sends that box's value
// instead. A change made to the hidden box through its accessor also sends, but with the visible
// box's value.
void AligmentBarWidget::sendParameters()
{
    VideoOutput::AlignmentBar parameters;
    parameters.colour = m_colour->currentIndex();
    parameters.width = m_width->value();
    parameters.angle = m_angle->value();
    parameters.moving = m_moving->isChecked();
    QDoubleSpinBox *shown = parameters.moving ? m_speed : m_position;
    parameters.speedOrPosition = float(shown->value());
    m_stack->setCurrentWidget(shown);
    m_output->setAlignmentBar(parameters);
}
