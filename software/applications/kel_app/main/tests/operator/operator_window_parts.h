#pragma once

// Where the operator tests find the parts of the program's window they act on: the Setup plan,
// a fixture layer on it, and a top-level dialog once it shows.

#include "kel_app/main/main_window.h"

#include "kel_plan_scene.h"
#include "kel_plan_view.h"
#include "plan_fixture_item.h"

#include <QApplication>
#include <QObject>
#include <QPoint>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

#include <cstdint>

namespace Operator {

inline KelPlanView *setupView(MainWindow *window)
{
    QWidget *setup = window->page(MainWindow::SetupPage);
    return setup ? setup->findChild<KelPlanView *>() : nullptr;
}

inline KELPlanScene *setupScene(MainWindow *window)
{
    QWidget *setup = window->page(MainWindow::SetupPage);
    return setup ? setup->findChild<KELPlanScene *>() : nullptr;
}

// The centre of a fixture layer as the Setup plan's viewport shows it.
inline QPoint layerPoint(MainWindow *window, uint32_t fixture, int layer = 0)
{
    PlanFixtureItem *item = setupScene(window)->layerItem(fixture, layer);
    return item ? setupView(window)->mapFromScene(item->sceneBoundingRect().center()) : QPoint(-1, -1);
}

template <class T>
T *shownTopLevel()
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (auto *found = qobject_cast<T *>(top); found && found->isVisible())
            return found;
    }
    return nullptr;
}

// Runs `act` on the first visible T once it shows, from the event loop (modal dialogs run
// their own loop); the returned flag says it ran.
template <class T>
std::shared_ptr<bool> whenShown(std::function<void(T *)> act)
{
    auto ran = std::make_shared<bool>(false);
    auto *timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [timer, act, ran] {
        if (T *dialog = shownTopLevel<T>()) {
            timer->stop();
            timer->deleteLater();
            *ran = true;
            act(dialog);
        }
    });
    QTimer::singleShot(15000, timer, &QTimer::deleteLater);
    timer->start(10);
    return ran;
}

} // namespace Operator
