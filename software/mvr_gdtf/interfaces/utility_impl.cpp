// Colour conversion for callers and the parsing-error object of a GDTF read.

#include "mvr_gdtf/core/check_output.h"
#include "mvr_gdtf/core/parsing_error.h"
#include "mvr_gdtf/interfaces/gdtf_interfaces.h"
#include "mvr_gdtf/interfaces/interface_support.h"
#include "mvr_gdtf/interfaces/mvr_interfaces.h"

namespace MvrGdtf {

using Interfaces::ToModel;
using Interfaces::ToValue;

// Keeps no state: both conversions build a model colour on the stack, let it do the arithmetic and
// copy the result out.
class CUtilityImpl : public RefCountedImpl<IUtility>
{
public:
    MvrResult CieToRgb(const CieColorValue& color, RgbValue& outRgb) override
    {
        // Filled by ToRGB and then split into the three channels of the plain record.
        CRGBColor rgb;
        ToModel(color).ToRGB(rgb);
        rgb.GetColor(outRgb.r, outRgb.g, outRgb.b);
        return MvrResult::Ok;
    }
    MvrResult RgbToCie(const RgbValue& color, CieColorValue& outCie) override
    {
        SceneData::CieColor cie;
        cie.FromRGB(CRGBColor(color.r, color.g, color.b));
        outCie = ToValue(cie);
        return MvrResult::Ok;
    }
};

// A view of one parsing error held elsewhere. Number getters report Failed without a record and
// leave their out values alone, while text getters give an empty string, so callers need no null
// test on texts.
class CGdtfXmlParsingErrorImpl : public RefCountedImpl<IGdtfXmlParsingError>
{
public:
    // Forgets the record without deleting it, because this object does not own it.
    ~CGdtfXmlParsingErrorImpl() override { fPtr = nullptr; }

    MvrResult GetErrorType(int32_t& outType) override
    {
        auto* error = Record();
        if (!error)
            return MvrResult::Failed;
        outType = error->GetErrorType();
        return MvrResult::Ok;
    }
    const char* GetErrorMessage() override
    {
        auto* error = Record();
        return error ? error->GetErrorMessage().GetUtf8Ptr() : "";
    }
    const char* GetNodeName() override
    {
        auto* error = Record();
        return error ? error->GetNodeName().GetUtf8Ptr() : "";
    }
    MvrResult GetLineAndColumnNumber(uint64_t& outLine, uint64_t& outColumn) override
    {
        auto* error = Record();
        if (!error)
            return MvrResult::Failed;
        error->GetLineAndColumnNumber(outLine, outColumn);
        return MvrResult::Ok;
    }

private:
    // A missing record prints a check line but is still returned as null, so every getter tests
    // the result before using it.
    const SceneData::GdtfParsingError* Record() const
    {
        if (!fPtr)
            PrintCheckLine("fPtr");
        return static_cast<const SceneData::GdtfParsingError*>(fPtr);
    }
};

namespace Interfaces {

// Ties the two implementation classes above, which no other file can name, to their public
// interfaces.
void RegisterUtilityObjects()
{
    Register<CGdtfXmlParsingErrorImpl, IGdtfXmlParsingError>();
    Register<CUtilityImpl, IUtility>();
}

}  // namespace Interfaces

}  // namespace MvrGdtf
