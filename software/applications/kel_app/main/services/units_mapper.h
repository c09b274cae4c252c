#pragma once

#include "kel_app/main/services/preference_types.h"

#include <cstdint>
#include <map>
#include <memory>

class QDoubleSpinBox;

// Shows a length kept in millimetres in a spin box in the operator's unit, and reads it
// back. The pixel unit follows the open show's dot pitch and interpolation mode.
class UnitsMapper
{
public:
    virtual ~UnitsMapper();

    // A mapper for the unit with the open show's pixel scale; null outside the enum.
    static std::unique_ptr<UnitsMapper> create(unsigned int unit);

    PositionUnits unit() const { return unit_; }
    uint8_t interpolationMode() const { return mode_; }
    double dotPitch() const { return dotPitch_; }
    void setPixelScale(uint8_t interpolationMode, double dotPitch);

    virtual double unitsPerMillimetre() const = 0;
    virtual void applyDecimals(QDoubleSpinBox *box) const = 0;
    virtual double singleStep() const = 0;

    // Step, suffix and decimals of the unit; the box's signals stay quiet.
    void configureSpinBox(QDoubleSpinBox *box) const;
    void setValue(QDoubleSpinBox *box, double millimetres) const;
    void setMinimum(QDoubleSpinBox *box, double millimetres) const;
    void setMaximum(QDoubleSpinBox *box, double millimetres) const;
    double value(const QDoubleSpinBox *box) const;
    double maximum(const QDoubleSpinBox *box) const;

protected:
    UnitsMapper(PositionUnits unit, uint8_t interpolationMode, double dotPitch);

private:
    PositionUnits unit_;
    uint8_t mode_;
    double dotPitch_;
};

class MmUnitsMapper : public UnitsMapper
{
public:
    MmUnitsMapper(uint8_t mode, double dotPitch) : UnitsMapper(Millimeters, mode, dotPitch) {}
    double unitsPerMillimetre() const override;
    void applyDecimals(QDoubleSpinBox *box) const override;
    double singleStep() const override;
};

class PixelsUnitsMapper : public UnitsMapper
{
public:
    PixelsUnitsMapper(uint8_t mode, double dotPitch) : UnitsMapper(Pixels, mode, dotPitch) {}
    double unitsPerMillimetre() const override;
    void applyDecimals(QDoubleSpinBox *box) const override;
    double singleStep() const override;
};

class InchesUnitsMapper : public UnitsMapper
{
public:
    InchesUnitsMapper(uint8_t mode, double dotPitch) : UnitsMapper(Inches, mode, dotPitch) {}
    double unitsPerMillimetre() const override;
    void applyDecimals(QDoubleSpinBox *box) const override;
    double singleStep() const override;
};

class FeetUnitsMapper : public UnitsMapper
{
public:
    FeetUnitsMapper(uint8_t mode, double dotPitch) : UnitsMapper(Feet, mode, dotPitch) {}
    double unitsPerMillimetre() const override;
    void applyDecimals(QDoubleSpinBox *box) const override;
    double singleStep() const override;
};

class MetersUnitsMapper : public UnitsMapper
{
public:
    MetersUnitsMapper(uint8_t mode, double dotPitch) : UnitsMapper(Meters, mode, dotPitch) {}
    double unitsPerMillimetre() const override;
    void applyDecimals(QDoubleSpinBox *box) const override;
    double singleStep() const override;
};

// One mapper per unit for a page that offers several units; owns its mappers.
class UnitsMapperCache
{
public:
    // Created on first use like UnitsMapper::create; a unit outside the enum gives null.
    UnitsMapper *mapper(unsigned int unit);
    void setPixelScale(uint8_t interpolationMode, double dotPitch);

private:
    std::map<unsigned int, std::unique_ptr<UnitsMapper>> mappers_;
};
