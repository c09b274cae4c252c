// Vectors and transform matrices in their text forms (the matrices of MVR scenes and GDTF
// geometries), read as other tools write them.

#include "mvr_gdtf/core/value_conversions.h"

#include "mvr_gdtf/core/check_output.h"
#include "mvr_gdtf/core/conversion_support.h"
#include "mvr_gdtf/core/parsing_error.h"

namespace SceneData {

using MvrGdtf::PrintStopLineA;
using MvrGdtf::PrintStopLineB;

namespace {

using ConversionSupport::BraceCheck;
using ConversionSupport::Record;

// Just these four characters count as layout; other Unicode spaces stay in the text.
bool IsLayoutSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

// The text without the white space other tools lay a matrix out with: before the first group,
// after the last and between groups ("{1,0,0} {0,1,0}", or a line each). It separates nothing
// that the braces do not, and the groups are cut where one brace touches the next.
MvrString WithoutSpaceAroundGroups(const MvrString& text)
{
    MvrString out(text);
    size_t first = 0;
    while (first < out.GetLength() && IsLayoutSpace(out.GetAt(first)))
        ++first;
    // Without leading space first is 0 and nothing is deleted; text that is all layout becomes
    // empty here.
    out.Delete(0, first);
    while (!out.IsEmpty() && IsLayoutSpace(out.GetLast()))
        out.DeleteLast();
    // In "{1,0,0} {0,1,0}" close is 6 and next stops at 8, so one unit is deleted at 7 and the
    // braces touch. Space followed by anything but an opening brace is left for the split to deal
    // with.
    for (size_t close = out.Find(u'}'); close != MvrString::npos; close = out.Find(u'}', close + 1)) {
        size_t next = close + 1;
        while (next < out.GetLength() && IsLayoutSpace(out.GetAt(next)))
            ++next;
        if (next > close + 1 && next < out.GetLength() && out.GetAt(next) == u'{')
            out.Delete(close + 1, next - close - 1);
    }
    return out;
}

}  // namespace

// Numbers get six decimals from MvrString, so (1, 0, 0.5) becomes {1.000000,0.000000,0.500000} and
// finer detail is lost.
MvrString GdtfConverter::ConvertVector(const MvrGdtf::Math::Point3D& p)
{
    MvrString out;
    out << '{' << p.x << ',' << p.y << ',' << p.z << '}';
    return out;
}

// Empty text counts as the zero vector and succeeds. Otherwise exactly three numbers are required,
// and on a false return p keeps its former value.
bool GdtfConverter::ConvertVector(const MvrString& text, Node node, MvrGdtf::Math::Point3D& p)
{
    if (text.IsEmpty()) {
        p.Set(0, 0, 0);
        return true;
    }
    MvrString work(text);
    BraceCheck(work, node, eValueError_MatrixNoOpeningBrace, eValueError_MatrixNoClosingBrace);
    const std::vector<double> d = SplitToDoubles(work, node);
    if (d.size() == 3) {
        p.Set(d[0], d[1], d[2]);
        return true;
    }
    PrintStopLineA("Unexpected Format of Vector");
    Record(eValueError_MatrixGroupWrongCount, node);
    return false;
}

// The 4x4 form spreads the offset over the last column: for o = (5, 6, 7) the first three groups
// end in 5, 6 and 7. The other form writes o as a fourth group of three.
MvrString GdtfConverter::ConvertMatrix(const MvrGdtf::Math::TransformMatrix& m, bool fourByFour)
{
    MvrString out;
    if (fourByFour) {
        out << '{' << m.u.x << ',' << m.u.y << ',' << m.u.z << ',' << m.o.x << '}';
        out << '{' << m.v.x << ',' << m.v.y << ',' << m.v.z << ',' << m.o.y << '}';
        out << '{' << m.w.x << ',' << m.w.y << ',' << m.w.z << ',' << m.o.z << '}';
        out << "{0,0,0,1}";
    } else {
        for (const auto* row : {&m.u, &m.v, &m.w, &m.o})
            out << '{' << row->x << ',' << row->y << ',' << row->z << '}';
    }
    return out;
}

// False is returned only when the text does not split into four groups. A group with a wrong
// number of values is recorded and skipped, its row keeps what m held before, and the result is
// still true; everyGroupRead tells the caller about that case.
bool GdtfConverter::ConvertMatrix(const MvrString& text, Node node, MvrGdtf::Math::TransformMatrix& m,
                                  bool* everyGroupRead)
{
    if (everyGroupRead)
        *everyGroupRead = true;
    if (text.IsEmpty()) {
        m = MvrGdtf::Math::TransformMatrix();
        return true;
    }
    MvrString work = WithoutSpaceAroundGroups(text);
    BraceCheck(work, node, eValueError_MatrixNoOpeningBrace, eValueError_MatrixNoClosingBrace);
    const std::vector<MvrString> groups = SplitGroups(work);
    if (groups.size() != 4) {
        PrintStopLineB("Failed to split the Matrix into vertices");
        Record(eValueError_MatrixNotFourGroups, node);
        return false;
    }
    // These point into m itself, so each group is stored as soon as it is read, and a later
    // problem does not undo earlier rows.
    MvrGdtf::Math::Point3D* rows[4] = {&m.u, &m.v, &m.w, &m.o};
    double* offsets[3] = {&m.o.x, &m.o.y, &m.o.z};
    // A 4x4 matrix carries its offset in the fourth column ({0,0,0,1} below) or, as other tools
    // write it, in the fourth row ({ox,oy,oz,1}, the column all 0); the 3x3 block reads the same.
    bool columnOffset = false;
    std::vector<double> fourthRow;
    for (size_t i = 0; i < 4; ++i) {
        const std::vector<double> d = SplitToDoubles(groups[i], node);
        // For the fourth group of the 4x3 form this writes the offset, as rows[3] is m.o.
        if (d.size() == 3) {
            rows[i]->Set(d[0], d[1], d[2]);
        } else if (d.size() == 4) {
            // {1,0,0,5} as first group sets u to (1, 0, 0) and o.x to 5. The fourth group is kept
            // aside, because its meaning depends on whether a column value was nonzero.
            if (i < 3) {
                rows[i]->Set(d[0], d[1], d[2]);
                *offsets[i] = d[3];
                columnOffset = columnOffset || d[3] != 0.0;
            } else {
                fourthRow = d;
            }
        } else {
            PrintStopLineA("Unexpected Format of Matrix");
            Record(eValueError_MatrixGroupWrongCount, node);
            if (everyGroupRead)
                *everyGroupRead = false;
        }
    }
    // {0,0,0,1} gives false here, so the offset taken from the column stands.
    const bool rowOffset = !fourthRow.empty() && (fourthRow[0] != 0.0 || fourthRow[1] != 0.0 || fourthRow[2] != 0.0);
    if (rowOffset) {
        // With an all-zero column, {5,6,7,1} sets o to (5, 6, 7). If the column holds an offset
        // too, or the last value is not 1, the case is recorded and o keeps the column's values.
        if (columnOffset || fourthRow[3] != 1.0) {
            PrintStopLineA("Matrix offset in both its fourth row and column");
            Record(eValueError_MatrixOffsetUnclear, node);
            if (everyGroupRead)
                *everyGroupRead = false;
        } else {
            m.o.Set(fourthRow[0], fourthRow[1], fourthRow[2]);
        }
    }
    return true;
}

// The text has room for the three axes only, so the offset in m.o is not written.
MvrString GdtfConverter::ConvertRotation(const MvrGdtf::Math::TransformMatrix& m)
{
    MvrString out;
    for (const auto* row : {&m.u, &m.v, &m.w})
        out << '{' << row->x << ',' << row->y << ',' << row->z << '}';
    return out;
}

// Sets u, v and w and leaves m.o alone. Unlike ConvertMatrix, it has no shortcut for empty text
// and does not remove space between groups. A group with a wrong count is recorded and its row
// kept, with true still returned.
bool GdtfConverter::ConvertRotation(const MvrString& text, Node node, MvrGdtf::Math::TransformMatrix& m)
{
    MvrString work(text);
    BraceCheck(work, node, eValueError_RotationNoOpeningBrace, eValueError_RotationNoClosingBrace);
    const std::vector<MvrString> groups = SplitGroups(work);
    if (groups.size() != 3) {
        PrintStopLineB("Failed to split the Matrix into vertices");
        Record(eValueError_RotationNotThreeGroups, node);
        return false;
    }
    MvrGdtf::Math::Point3D* rows[3] = {&m.u, &m.v, &m.w};
    for (size_t i = 0; i < 3; ++i) {
        const std::vector<double> d = SplitToDoubles(groups[i], node);
        if (d.size() == 3) {
            rows[i]->Set(d[0], d[1], d[2]);
        } else {
            PrintStopLineA("Unexpected amount of entries in Matrix");
            Record(eValueError_RotationGroupWrongCount, node);
        }
    }
    return true;
}

}  // namespace SceneData
