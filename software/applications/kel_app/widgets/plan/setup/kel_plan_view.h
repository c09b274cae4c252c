#pragma once

#include "plan_view.h"
#include "plan_view_scene_adaptor.h"

// The view of the Setup plan (also shown by the Fixture Adjuster and Edge Compensation
// pages): scaled to the show's pixel pitch, and scrolled so that moved fixtures or those the
// properties panel names stay in sight.
class KelPlanView : public PlanView
{
    Q_OBJECT

public:
    // The pitch is read once: the pages, and this view with them, are rebuilt per show.
    explicit KelPlanView(QWidget *parent = nullptr);

public slots:
    // edgeHint: the directions the content moves in (1 up, 2 right, 4 down, 8 left).
    void ensureRectVisible(const QRect &rect, int edgeHint);
};
