#pragma once
// The undoable edit of one field of one motion control: each run exchanges the held value
// with the stored one, so undo and redo are the same step.

#include "archive_commands/archive_command.h"

#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/controls/motion_control.h"

#include "pylon_core/archive/archive.h"

#include <functional>
#include <utility>

namespace RemoteControl {

template <typename T>
class EditMotionControlCommand : public ArchiveCommand {
public:
    using Field = std::function<T&(ShowObjects::MotionControl&)>;

    EditMotionControlCommand(const QString& text, uint32_t controlId, Field field, T value)
        : ArchiveCommand(text), m_controlId(controlId), m_field(std::move(field)), m_value(value)
    {
    }
    bool validate() override
    {
        return bool(Archive::getObject<ShowObjects::MotionControl>(ShowObjects::MOTION_CONTROL_ARRAY_ID, m_controlId));
    }
    void redo() override
    {
        const auto control = Archive::objectCast<ShowObjects::MotionControl>(
            Archive::modifyObject(ShowObjects::MOTION_CONTROL_ARRAY_ID, m_controlId));
        if (control)
            std::swap(m_field(*control), m_value);
    }
    void undo() override { redo(); }

private:
    uint32_t m_controlId;
    Field m_field;
    T m_value;
};

}  // namespace RemoteControl
