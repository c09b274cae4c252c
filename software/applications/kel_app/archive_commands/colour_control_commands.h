/*
 * Declares the commands through which colour controls are changed, each built with its complete
 * request and then driven through validate(), redo() and undo(). Commands that add or remove
 * controls hold the removed objects between runs. Commands that edit properties hold one value per
 * control or field, which trades places with the stored value, so their undo() simply calls
 * redo(). Controls are referred to by id and looked up again on each run, not kept as pointers.
 */
#pragma once
// Undoable commands that create, delete and edit colour controls.

#include "archive_commands/archive_command.h"
#include "archive_commands/operations/colour_control_operations.h"

#include "show_objects/objects/colour_controls/colour_control.h"

#include <QList>
#include <map>
#include <memory>

// A forward declaration is enough for the unique_ptr member below, provided that the owning
// class's destructor is defined where the type is complete.
class ConfigureGlobalControlCommand;

// Creates a batch of controls as one step; createdControlIds() is empty until redo() has run.
class CreateColourControlsCommand : public ArchiveCommand {
public:
    explicit CreateColourControlsCommand(QList<ColourControlCreateInfo> infos);
    bool validate() override;
    void redo() override;
    void undo() override;
    const QList<uint32_t>& createdControlIds() const { return m_created; }

private:
    QList<ColourControlCreateInfo> m_infos;
    // Set by the first redo() and kept through undo(), which needs the ids to know what to remove.
    QList<uint32_t> m_created;
    // Holds the removed objects while the step is undone; empty while the controls are in place.
    std::map<uint32_t, Archive::ObjectPtr> m_removed;
};

// Deletes controls and, if asked, sets the global control's start address to 0 within the same
// step.
class DeleteColourControlsCommand : public ArchiveCommand {
public:
    // clearGlobalControl: the global control's row was among the deleted rows.
    DeleteColourControlsCommand(const Pylon::bitvector& controls, bool clearGlobalControl);
    void redo() override;
    void undo() override;

private:
    void swapGlobalStartAddress();

    ColourControlRemoval m_removal;
    bool m_clearGlobal;
    // The value to exchange next: 0 before redo(), the former start address after it.
    uint16_t m_savedGlobalStart = 0;
};

// The CSV import of light controls: the global control first, then the new controls.
class ImportColourControlsCommand : public ArchiveCommand {
public:
    ImportColourControlsCommand(std::unique_ptr<CreateColourControlsCommand> create,
                                std::unique_ptr<ConfigureGlobalControlCommand> global);
    // Defined in the source file because destroying m_global needs the complete
    // ConfigureGlobalControlCommand.
    ~ImportColourControlsCommand() override;
    bool validate() override;
    void redo() override;
    void undo() override;

private:
    // Either part may be null, in which case the step consists of the other one.
    std::unique_ptr<CreateColourControlsCommand> m_create;
    std::unique_ptr<ConfigureGlobalControlCommand> m_global;
};

// Sets one mode on a selection of controls, and on undo gives each control its own former mode
// back.
class SetColourControlModeCommand : public ArchiveCommand {
public:
    SetColourControlModeCommand(const Pylon::bitvector& controls, const ShowObjects::Control::Colour::ExactMode& mode);
    bool validate() override;
    void redo() override;
    void undo() override { redo(); }

protected:
    // Gives the copy the patch check measures whatever else the new mode brings.
    virtual void prepareProbe(ShowObjects::ColourControl&, uint32_t) const {}

    // Keyed by control id. Holds the requested modes before redo() and the former ones after it;
    // derived commands exchange the same entries.
    std::map<uint32_t, ShowObjects::Control::Colour::ExactMode> m_modes;
};

// Changes the mode together with the pixel-map settings, so that one undo restores both.
class SetColourControlPixelMapModeCommand : public SetColourControlModeCommand {
public:
    SetColourControlPixelMapModeCommand(const Pylon::bitvector& controls, uint8_t modeKind,
                                        const ShowObjects::PixelMapMode& settings);
    bool validate() override;
    void redo() override;

protected:
    void prepareProbe(ShowObjects::ColourControl& probe, uint32_t controlId) const override;

private:
    std::map<uint32_t, ShowObjects::PixelMapMode> m_settings;
};

// Changes protocol and first universe in one step, because the permitted universe range depends on
// the protocol.
class SetColourControlInputUniverseCommand : public ArchiveCommand {
public:
    SetColourControlInputUniverseCommand(uint32_t controlId, int32_t inputProtocol, uint16_t universe);
    bool validate() override;
    void redo() override;
    void undo() override { redo(); }

private:
    uint32_t m_controlId;
    int32_t m_protocol;
    uint16_t m_universe;
};

// One field of one colour control, exchanged with the stored value on every run.
template <typename T>
class EditColourControlCommand : public ArchiveCommand {
public:
    using Getter = T (*)(const ShowObjects::ColourControl&);
    using Setter = void (*)(ShowObjects::ColourControl&, T);

    // The getter and setter are called on every run without a null check, so both must be given.
    EditColourControlCommand(const QString& text, uint32_t controlId, Getter getter, Setter setter, T value)
        : ArchiveCommand(text), m_controlId(controlId), m_getter(getter), m_setter(setter), m_value(value)
    {
    }
    void redo() override;
    void undo() override { redo(); }

protected:
    uint32_t m_controlId;
    Getter m_getter;
    Setter m_setter;
    // The requested value before redo(), the replaced one after it.
    T m_value;
};

class SetColourControlStartAddressCommand : public EditColourControlCommand<unsigned short> {
public:
    SetColourControlStartAddressCommand(uint32_t controlId, unsigned short startAddress);
    bool validate() override;
};

// The caller supplies the text, so different actions can share this edit under their own names.
class SetColourControlUniverseCommand : public EditColourControlCommand<unsigned short> {
public:
    SetColourControlUniverseCommand(const QString& text, uint32_t controlId, unsigned short universe);
};

class SetPixelFlipCommand : public EditColourControlCommand<bool> {
public:
    SetPixelFlipCommand(uint32_t controlId, bool pixelFlip);
    bool validate() override;
};

namespace ColourControlFields {
unsigned short startAddress(const ShowObjects::ColourControl& c);
void setStartAddress(ShowObjects::ColourControl& c, unsigned short value);
unsigned short universe(const ShowObjects::ColourControl& c);
void setUniverse(ShowObjects::ColourControl& c, unsigned short value);
bool pixelFlip(const ShowObjects::ColourControl& c);
void setPixelFlip(ShowObjects::ColourControl& c, bool value);
}  // namespace ColourControlFields
