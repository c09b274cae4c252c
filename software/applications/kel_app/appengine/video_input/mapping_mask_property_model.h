#pragma once

// The settings of the mapping-mask export: which area the mask image covers, in which file
// format and with which colouring. They live while the program runs; the area follows the
// open show.

#include "binding/abstract_property_model.h"

#include <QRect>

namespace Archive {
struct ObjectChangeSignal;
}

namespace MappingMask {

enum MaskRange : int { EntireWorkspace = 0, VideoInputArea = 1 };
enum ImageFileType : int { PngFile = 0, BmpFile = 1 };
enum MaskFormat : int { WhiteOnBlack = 0, BlackOnWhite = 1, ClearOnBlack = 2, BlackOnClear = 3 };

QString maskRangeText(int value);
QString imageFileTypeText(int value);
QString maskFormatText(int value);

class PropertyModel : public AbstractPropertyModel
{
public:
    enum PropertyId : int { Range = 0, Area = 1, FileType = 2, Format = 3 };

    using AbstractPropertyModel::AbstractPropertyModel;

    QVariant value(int propertyId) const override;
    bool setValue(int propertyId, const QVariant &value) override;
    std::vector<int> propertyIds() const override;

    void updateArea();
    void onCapturePresetChanged(const Archive::ObjectChangeSignal &change);
    void reset();

private:
    QRect areaFor(int range, const Archive::ObjectChangeSignal *change) const;
    void setArea(const QRect &area);

    int m_range = EntireWorkspace;
    QRect m_area;
    int m_fileType = PngFile;
    int m_format = WhiteOnBlack;
};

} // namespace MappingMask

Q_DECLARE_METATYPE(MappingMask::MaskRange)
Q_DECLARE_METATYPE(MappingMask::ImageFileType)
Q_DECLARE_METATYPE(MappingMask::MaskFormat)
