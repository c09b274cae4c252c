#pragma once

// A show of the shipped "Beam Bar", whose device-type file names its GDTF file "Beam_Bar.gdtf",
// with that file (in the modes a case asks for) in the user's GDTF library: the set-up of the
// MVR exchange cases.

#include "composed_program.h"

#include <QString>
#include <QStringList>

namespace Operator {

class BeamBarShowTest : public OperatorTest
{
protected:
    explicit BeamBarShowTest(QStringList gdtfModes);

    void SetUp() override;
    void TearDown() override;

    // A row of Beam Bars numbered 1.. opened as the show.
    void openBars(int count);

    QString m_gdtf;

private:
    QStringList m_gdtfModes;
};

} // namespace Operator
