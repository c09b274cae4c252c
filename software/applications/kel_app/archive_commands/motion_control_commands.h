#pragma once
// Undoable commands that create and delete motion controls and change their common input.

#include "archive_commands/archive_command.h"
#include "archive_commands/operations/motion_control_operations.h"

#include <QList>
#include <map>
#include <memory>

class CreateMotionControlsCommand : public ArchiveCommand {
public:
    // inputProtocol -1: none chosen (refused unless the list is empty). With `setsProjectInput`
    // false the controls take the protocol but the project's shared input stays as it is.
    CreateMotionControlsCommand(int32_t inputProtocol, uint16_t universe, QList<MotionControlSpecification> specifications,
                                bool setsProjectInput = true);

    bool validate() override;
    void redo() override;
    void undo() override;
    const QList<uint32_t>& createdControlIds() const { return m_created; }

private:
    void swapMotionInput();

    int32_t m_protocol;
    uint16_t m_universe;
    bool m_setsProjectInput;
    InputSwitch m_input{false};
    QList<MotionControlSpecification> m_specifications;
    QList<uint32_t> m_created;
    std::map<uint32_t, Archive::ObjectPtr> m_removed;
};

class DeleteMotionControlsCommand : public ArchiveCommand {
public:
    explicit DeleteMotionControlsCommand(std::unique_ptr<MotionControlRemoval> removal);
    void redo() override;
    void undo() override;

private:
    std::unique_ptr<MotionControlRemoval> m_removal;
};

// Switches the input of every motion control; undo gives each control back exactly.
class EditMotionControlInputCommand : public ArchiveCommand {
public:
    EditMotionControlInputCommand(int32_t inputProtocol, uint16_t universe);
    bool validate() override;
    void redo() override;
    void undo() override { redo(); }

private:
    int32_t m_protocol;
    uint16_t m_universe;
    InputSwitch m_input{true};
};

// The six channels of a DMX-family input end at channel 512 at the latest.
class SetMotionControlStartAddressCommand : public ArchiveCommand {
public:
    SetMotionControlStartAddressCommand(uint32_t controlId, uint16_t startAddress);
    bool validate() override;
    void redo() override;
    void undo() override { redo(); }

private:
    uint32_t m_controlId;
    uint16_t m_address;
};

// Sets the motion-control input of the project through its coupled setters.
void setProjectMotionInput(int32_t protocol, uint16_t universe);
