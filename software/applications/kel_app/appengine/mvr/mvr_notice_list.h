#pragma once
// Lists of fixtures in the import's messages: a box must fit the screen, so a long list is
// cut with a count of the rest (the whole list goes to the box's details).

#include <QString>
#include <QStringList>

namespace MvrImport {

// How many lines of one list a message shows before it is cut.
constexpr int kListedInMessage = 8;

// `names` one a line, at most `shown` of them (all when `shown` < 0) and then a line with the
// count of the rest.
QString listedNames(const QStringList &names, int shown);

// Text of another tool's file (a name, an id it wrote in place of a number) as a line of a
// message shows it: cut after `shown` characters.
QString shortened(const QString &text, int shown = 24);

} // namespace MvrImport
