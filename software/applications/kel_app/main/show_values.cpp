#include "kel_app/main/show_values.h"

#include "show_objects/objects/project/project_properties.h"

// The values live in the show objects' project cache, so that the show-object checks
// (fixture fit and pitch filters) and the application read one and the same store.
namespace ShowValues {

double currentPixelPitch() { return ShowObjects::currentProject().dotPitch; }
void setCurrentPixelPitch(double pitch) { ShowObjects::currentProject().dotPitch = pitch; }
QSize currentCanvasSize() { return ShowObjects::currentProject().canvasSize; }
void setCurrentCanvasSize(const QSize &size) { ShowObjects::currentProject().canvasSize = size; }
uint8_t currentInterpolationMode() { return ShowObjects::currentProject().interpolationMode; }
void setCurrentInterpolationMode(uint8_t mode) { ShowObjects::currentProject().interpolationMode = mode; }

void reset()
{
    ShowObjects::ProjectCache &project = ShowObjects::currentProject();
    project.dotPitch = kDefaultPixelPitch;
    project.canvasSize = QSize();
    project.interpolationMode = 0;
}

bool fitsPlatformSize(double widthMm, double heightMm)
{
    return ShowObjects::fitsPlatformSize(QSizeF(widthMm, heightMm));
}

} // namespace ShowValues
