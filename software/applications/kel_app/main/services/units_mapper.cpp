/*
 * Converts between millimetres and the number shown in a spin box. The base class does the work on
 * the box, and each subclass supplies the factor, the decimals and the step. A box has to be
 * configured before limits and values are set, since its decimals decide how they are rounded.
 * Mode and dot pitch are copied into a mapper at creation and change later only through
 * setPixelScale.
 */
#include "kel_app/main/services/units_mapper.h"

#include "kel_app/main/show_values.h"

#include <QDoubleSpinBox>
#include <QSignalBlocker>

namespace {
// The inch factor as the operator's earlier files and screens use it, not 1/25.4.
constexpr double kInchesPerMillimetre = 0.0393700787;
// The mode in which positions are whole pixels; in other modes the pixel unit shows two decimals.
constexpr uint8_t kOneToOneMode = 1;
} // namespace

UnitsMapper::UnitsMapper(PositionUnits unit, uint8_t interpolationMode, double dotPitch)
    : unit_(unit), mode_(interpolationMode), dotPitch_(dotPitch)
{
}

UnitsMapper::~UnitsMapper() = default;

// Every mapper is given the scale, though only the pixel unit calculates with it. A caller has to
// check for null before using the result.
std::unique_ptr<UnitsMapper> UnitsMapper::create(unsigned int unit)
{
    const uint8_t mode = ShowValues::currentInterpolationMode();
    const double pitch = ShowValues::currentPixelPitch();
    switch (unit) {
    case Millimeters: return std::make_unique<MmUnitsMapper>(mode, pitch);
    case Pixels: return std::make_unique<PixelsUnitsMapper>(mode, pitch);
    case Inches: return std::make_unique<InchesUnitsMapper>(mode, pitch);
    case Feet: return std::make_unique<FeetUnitsMapper>(mode, pitch);
    case Meters: return std::make_unique<MetersUnitsMapper>(mode, pitch);
    default: return nullptr;
    }
}

// Boxes already filled are not touched and must be configured and set again. One showing 10 px at
// pitch 5.21 stands for 52.1 mm, but would read as 80 mm once the pitch is 8.0.
void UnitsMapper::setPixelScale(uint8_t interpolationMode, double dotPitch)
{
    mode_ = interpolationMode;
    dotPitch_ = dotPitch;
}

void UnitsMapper::configureSpinBox(QDoubleSpinBox *box) const
{
    // Changing the decimals makes Qt round the box's value and limits again, which could otherwise
    // be announced as an edit.
    const QSignalBlocker quiet(box);
    box->setSingleStep(singleStep());
    box->setSuffix(positionUnitsSuffix(unit_));
    applyDecimals(box);
}

void UnitsMapper::setValue(QDoubleSpinBox *box, double millimetres) const
{
    const QSignalBlocker quiet(box);
    box->setValue(millimetres * unitsPerMillimetre());
}

void UnitsMapper::setMinimum(QDoubleSpinBox *box, double millimetres) const
{
    // Qt moves a value that falls outside the new limit. The blocker hides that change too, so
    // listeners do not hear of it.
    const QSignalBlocker quiet(box);
    box->setMinimum(millimetres * unitsPerMillimetre());
}

void UnitsMapper::setMaximum(QDoubleSpinBox *box, double millimetres) const
{
    const QSignalBlocker quiet(box);
    box->setMaximum(millimetres * unitsPerMillimetre());
}

double UnitsMapper::value(const QDoubleSpinBox *box) const
{
    return box->value() / unitsPerMillimetre();
}

double UnitsMapper::maximum(const QDoubleSpinBox *box) const
{
    return box->maximum() / unitsPerMillimetre();
}

double MmUnitsMapper::unitsPerMillimetre() const { return 1.0; }
void MmUnitsMapper::applyDecimals(QDoubleSpinBox *box) const { box->setDecimals(2); }
double MmUnitsMapper::singleStep() const { return 1.0; }

// The pitch is millimetres per pixel, hence the reciprocal; it must not be zero.
double PixelsUnitsMapper::unitsPerMillimetre() const { return 1.0 / dotPitch(); }
void PixelsUnitsMapper::applyDecimals(QDoubleSpinBox *box) const
{
    box->setDecimals(interpolationMode() == kOneToOneMode ? 0 : 2);
}
double PixelsUnitsMapper::singleStep() const { return 1.0; }

double InchesUnitsMapper::unitsPerMillimetre() const { return kInchesPerMillimetre; }
void InchesUnitsMapper::applyDecimals(QDoubleSpinBox *box) const { box->setDecimals(2); }
double InchesUnitsMapper::singleStep() const { return 1.0; }

double FeetUnitsMapper::unitsPerMillimetre() const { return kInchesPerMillimetre / 12.0; }
void FeetUnitsMapper::applyDecimals(QDoubleSpinBox *box) const { box->setDecimals(0); }
double FeetUnitsMapper::singleStep() const { return 1.0; }

double MetersUnitsMapper::unitsPerMillimetre() const { return 0.001; }
void MetersUnitsMapper::applyDecimals(QDoubleSpinBox *box) const { box->setDecimals(3); }
double MetersUnitsMapper::singleStep() const { return 0.1; }

// The result of create() is stored even when it is null, so an unknown unit is looked up only
// once. The cache keeps ownership of the pointer returned.
UnitsMapper *UnitsMapperCache::mapper(unsigned int unit)
{
    auto found = mappers_.find(unit);
    if (found == mappers_.end())
        found = mappers_.emplace(unit, UnitsMapper::create(unit)).first;
    return found->second.get();
}

// Reaches only mappers made so far. Later ones take their scale from ShowValues, so that has to be
// updated as well.
void UnitsMapperCache::setPixelScale(uint8_t interpolationMode, double dotPitch)
{
    for (auto &entry : mappers_) {
        if (entry.second)
            entry.second->setPixelScale(interpolationMode, dotPitch);
    }
}
