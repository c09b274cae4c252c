#pragma once
// The numbers of a show in its text form, named or not, for the tables that put each in turn to a
// value no editor writes and open (and draw) the show that results: the show they start from,
// where each number sits, and the edit.

#include <QString>
#include <QStringList>

#include <map>
#include <utility>

namespace ShowObjectsTest {

// Every layer kind the plans draw, a few of each other object with numbers: small enough to be
// read and drawn once per value of every field.
void populateNumbersShow();

// The open show written in text form at `path`, and that text (empty when it was not written).
QString savedShowText(const QString &path);

// Reads the show at `path` into the show database as the program reads one: the reader's
// refusal, or empty when it was read.
QString readShowFile(const QString &path);

// nan, inf, 1e308, -1, 65536, 65539 (past two bytes, 3 in its low ones) and 2^32, as the text
// form writes them.
const QStringList &hostileNumberTexts();

// Element type and name of a number.
using ShowNumberField = std::pair<QString, QString>;
// Where the number's text sits in the show's text: start and length.
using ShowNumberPlace = std::pair<int, int>;

// The first element of each numeric type and name. Items of a vector or a bit vector are named
// by their index: the first item of each type stands for them all (a type copy's first pitch).
// A number without a name is named by its record and its place among the record's numbers
// without a name, from 1: "MotionControl#5" (each layout of a record gives its own types).
std::map<ShowNumberField, ShowNumberPlace> firstShowNumbers(const QString &text);

// The first yes/no element of each name, known as firstShowNumbers knows numbers.
std::map<ShowNumberField, ShowNumberPlace> firstShowFlags(const QString &text);

// The show's text with the number at `place` set to `value`; both coordinates of a size or a
// point hold it.
QString withShowNumber(const QString &text, const ShowNumberField &field, const ShowNumberPlace &place,
                       const QString &value);

}  // namespace ShowObjectsTest
