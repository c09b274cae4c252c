/*
 * Refuses to create, load or save a show. Creating and loading report through the application's
 * failure signals with one shared text, while both saves throw std::runtime_error, the way
 * ShowLifeCycle lets their errors reach the caller.
 */
#include "kel_app/main/show_life_cycle.h"

#include "kel_app/main/kel_application.h"

#include <QCoreApplication>

#include <stdexcept>

namespace {

QString unavailable()
{
    return QCoreApplication::translate("KelApplication", "show files cannot be opened by this build");
}

} // namespace

void NoShowLifeCycle::createShow(const QString &, const QSize &, uint8_t, double, bool)
{
    emit m_application->createProjectFailed(unavailable());
}

void NoShowLifeCycle::loadShow(const QString &path)
{
    emit m_application->loadProjectFailed(path, unavailable());
}

void NoShowLifeCycle::saveShowAs(const QString &)
{
    throw std::runtime_error("no show is open");
}

void NoShowLifeCycle::saveShowCopy(const QString &)
{
    throw std::runtime_error("no show is open");
}
