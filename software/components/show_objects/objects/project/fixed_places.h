#pragma once

// The places of a show that hold one object of a known class: the singletons of array 0, the
// default gamma setting and the capture preset slots. The pages take each of them as its class
// without asking, so a show whose place holds an object of another class is refused as damaged
// before any page sees it.

#include <QString>

#include <cstdint>

namespace ShowObjects {

// Names the first fixed place of the show in the database that holds an object of another
// class, and the class it holds; empty when every place that is filled holds its own class.
// An empty place is no fault: opening fills it with its default.
QString misplacedObjectReason(uint32_t databaseId);

// The fixture numbers a box, a paste or an import gives: above 0, up to 65535 (an import
// keeps a console's decimals).
constexpr double kMaximumFixtureNumber = 65535;
bool isUsableFixtureNumber(double number);

// Names the fixture directory and the first number it holds that is no fixture number (NaN,
// the infinity that stands for "no number", or one outside the range above); empty when every
// number read is one. Every search for a free number and every order of fixtures takes the
// numbers as numbers.
QString unusableDirectoryReason(uint32_t databaseId);

// Names the first key the fixture directory's file holds twice; empty when it holds none. The
// program repairs such a directory and says so; a copy written from it would hold one entry
// less than the file, without a word.
QString repeatedDirectoryKeyReason(uint32_t databaseId);

}  // namespace ShowObjects
