/*
 * Pairs a button that paints itself with a selector that keeps such buttons in an exclusive group.
 * The group holds the choice, and an empty optional stands for no choice in setter, getter and
 * signal alike.
 */
#pragma once

// Nine small buttons in a 3 x 3 grid choosing the point a rotation turns about.

#include "templates/translatable_widget.h"
#include "text/shared_texts.h"

#include <QPushButton>

#include <optional>

class QButtonGroup;

class RotationAnchorButton : public QPushButton
{
    Q_OBJECT
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent *event) override;
};

class RotationAnchorSelector : public TranslatableWidget<QWidget>
{
    Q_OBJECT
public:
    explicit RotationAnchorSelector(QWidget *parent = nullptr);
    void setCurrentAnchor(std::optional<Kel::RotationAnchor> anchor);
    std::optional<Kel::RotationAnchor> currentAnchor() const;
    QAbstractButton *button(Kel::RotationAnchor anchor) const;
    void retranslate() override;

signals:
    // Sent for changes by click and by setCurrentAnchor() alike.
    void currentAnchorChanged(std::optional<Kel::RotationAnchor> anchor);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QButtonGroup *m_group;
};
