/*
 * Builds one row of the profile list and reports clicks without acting on them itself. A press
 * flips the selected flag and emits selectionChange; Link or Unlink records the wanted state
 * before emitting linkChange, so a listener can read isSelected() or link() inside its slot.
 */
#include "colour_profile_widget.h"

#include "icon_registry.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

namespace {

constexpr int kLinkIcon = 54;
constexpr int kUnlinkIcon = 133;

} // namespace

ColourProfileWidget::ColourProfileWidget(QWidget *parent) : TranslatableWidget<QWidget>(parent)
{
    m_name = new QLabel(this);
    m_name->setTextFormat(Qt::PlainText); // a name from the show or a calibration file
    m_name->setContentsMargins(3, 0, 3, 0);
    m_linkButton = new QPushButton(Icons::icon(kLinkIcon), QString(), this);
    m_unlinkButton = new QPushButton(Icons::icon(kUnlinkIcon), QString(), this);
    // Both buttons start hidden and nothing in this class shows them; that is left to the owner,
    // through linkButton() and unlinkButton().
    for (QPushButton *button : {m_linkButton, m_unlinkButton}) {
        button->setFlat(true);
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        button->hide();
    }
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_name, 1);
    layout->addWidget(m_linkButton);
    layout->addWidget(m_unlinkButton);
    connect(m_linkButton, &QPushButton::clicked, this, [this] {
        m_link = true;
        emit linkChange();
    });
    connect(m_unlinkButton, &QPushButton::clicked, this, [this] {
        m_link = false;
        emit linkChange();
    });
}

void ColourProfileWidget::retranslate()
{
    m_linkButton->setToolTip(tr("Link"));
    m_unlinkButton->setToolTip(tr("Unlink"));
}

void ColourProfileWidget::setName(const QString &name) { m_name->setText(name); }

QString ColourProfileWidget::name() const { return m_name->text(); }

// Emits nothing, so code that loads a row does not set off selectionChange; mousePressEvent emits
// it after calling this.
void ColourProfileWidget::setSelected(bool selected)
{
    m_selected = selected;
    m_name->setForegroundRole(selected ? QPalette::HighlightedText : QPalette::Text);
    update();
}

void ColourProfileWidget::mousePressEvent(QMouseEvent *event)
{
    setSelected(!m_selected);
    // An accepted press is not passed on to the parent widget.
    event->accept();
    emit selectionChange();
}
