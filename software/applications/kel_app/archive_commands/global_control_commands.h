#pragma once
// Undoable commands for the global control's input and start address, and the deletion
// of every remote control of the show at once.

#include "archive_commands/archive_command.h"
#include "archive_commands/operations/colour_control_operations.h"
#include "archive_commands/operations/motion_control_operations.h"

class SetGlobalControlInputUniverseCommand : public ArchiveCommand {
public:
    SetGlobalControlInputUniverseCommand(int32_t inputProtocol, uint16_t universe);
    void redo() override;
    void undo() override { redo(); }

private:
    int32_t m_protocol;
    uint16_t m_universe;
    InputSwitch m_input{true};
};

// The four channels must fit the universe: start address at most 509.
class SetGlobalControlStartAddressCommand : public ArchiveCommand {
public:
    explicit SetGlobalControlStartAddressCommand(uint16_t startAddress);
    bool validate() override;
    void redo() override;
    void undo() override { redo(); }

private:
    uint16_t m_address;
};

class ConfigureGlobalControlCommand : public ArchiveCommand {
public:
    ConfigureGlobalControlCommand(int32_t inputProtocol, uint16_t universe, uint16_t startAddress);
    bool validate() override;
    void redo() override;
    void undo() override;

private:
    SetGlobalControlInputUniverseCommand m_input;
    SetGlobalControlStartAddressCommand m_start;
};

class DeleteAllControlsCommand : public ArchiveCommand {
public:
    // Takes the controls of the committed show as they are now.
    DeleteAllControlsCommand();
    void redo() override;
    void undo() override;

private:
    void swapGlobalStartAddress();

    ColourControlRemoval m_colour;
    MotionControlRemoval m_motion;
    uint16_t m_savedGlobalStart = 0;
};
