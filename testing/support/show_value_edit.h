#pragma once

// Shows with one stored value replaced, for tests of what the program and its tools make of
// values no editor would write: the show is converted to its text form by show_tool, the value
// of the named element is replaced there, and the text is converted back to a binary show.

#include <QString>

#include <cstdint>
#include <functional>

namespace KelTest {

// Writes `target` (a binary ".t6show") from `source` with the element `key` holding `value`
// as the text form spells it ("0", "nan", "-inf", "5e-324"). The key must occur once. False
// with `error` set when a conversion failed or the key was not found once.
bool writeShowWithValue(const QString &showTool, const QString &source, const QString &key, const QString &value,
                        const QString &target, QString *error);

// Writes `target` (a binary ".t6show", or a text ".ket" as edited: show_tool converts no show
// it finds damaged) from `source` with the slot `toObject` of array `toArray`
// holding a copy of the object at `fromObject` of array `fromArray`, whatever their classes:
// a show no program would write, as a damaged or hostile file may hold. Both slots must be in
// the source's text form. False with `error` set when a conversion failed or a slot is missing.
bool writeShowWithObjectCopied(const QString &showTool, const QString &source, uint32_t fromArray,
                               uint32_t fromObject, uint32_t toArray, uint32_t toObject, const QString &target,
                               QString *error);

// Writes `target` (a binary ".t6show", or a text ".ket" as edited) from `source` with the text
// of the object in slot
// `objectId` of array `arrayId` (after its id, sequence number and time stamp) changed by `edit`,
// which says whether it found what it changes. False with `error` set when a conversion failed,
// the slot is missing or `edit` found nothing.
bool writeShowWithSlotEdited(const QString &showTool, const QString &source, uint32_t arrayId, uint32_t objectId,
                             const std::function<bool(QString &body)> &edit, const QString &target, QString *error);

} // namespace KelTest
