/*
 * Turns the XML of a fixture type library into FixtureTemplate and Manufacturer records. readModel
 * and readManufacturers start on the start tag of their element; from there each element has a
 * reading function that takes its attributes first and then its children through readChildren.
 * Errors are raised on the shared QXmlStreamReader, which then counts as ended, so the nested
 * loops run out by themselves and the caller learns of the failure from the reader. prepare
 * belongs before the first token, and readNext serves the caller's own steps between the elements.
 * A model is finished by ModelReader::complete, which fills in defaults and tests the checksum.
 */
#include "fixture_library/device_type_reader.h"

#include "fixture_library/device_type_values.h"
#include "fixture_library/drawable_numbers.h"
#include "fixture_library/fixture_template.h"

#include "pylon_core/log/debug_print.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <functional>

namespace DeviceTypeReader {

const QString kLibraryNamespace = QStringLiteral("fixtures.kel-wall.local");

namespace {

using namespace DeviceTypeValues;

// One translation context for all messages of this reader, whichever function raises them.
QString tr(const char *text)
{
    return QCoreApplication::translate("FixtureLibrary", text);
}

constexpr int kMaxLayers = 4;
// The mark for a number that was not given. A file that spells out this very value is refused,
// since it could not be told from an absent one.
constexpr int64_t kUnset64 = FixtureFeature::UNSET;

// Reads the children of the current element until its end tag, handing each start tag
// to the dispatcher; children it does not take are skipped whole.
void readChildren(QXmlStreamReader &r, const std::function<bool(QStringView)> &dispatch)
{
    // Expects the parent's start tag as the current token. atEnd is also true after an error, so a
    // failure inside a child ends this loop and the ones around it.
    while (!r.atEnd()) {
        r.readNext();
        // This is the parent's end tag, provided the dispatcher has read its child up to the
        // child's own end tag. A handler that stops short of it would end the parent's loop too
        // early.
        if (r.isEndElement())
            break;
        // A dispatcher returns true for a child it has consumed or failed on, and false for one it
        // has not touched. Only an untouched child may be skipped, because the skip counts from
        // the start tag.
        if (r.isStartElement() && !dispatch(r.name()))
            skipUnknownElement(r);
    }
}

// Attribute-only elements are meant to be empty: read on up to the first end tag.
void skipToFirstEndTag(QXmlStreamReader &r)
{
    // A self-closing element yields an end tag token too, so for one the first pass already ends
    // the loop.
    while (!r.atEnd()) {
        r.readNext();
        if (r.isEndElement())
            break;
    }
}

QString readText(QXmlStreamReader &r)
{
    // Leaves the reader on the end tag. A child element inside the text raises an error, so
    // callers that judge the text look at hasError first; otherwise their own message would
    // replace the real cause.
    return r.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
}

// Returns false so that a bool function can raise the error and leave in one statement. A second
// call replaces the message of the first.
bool fail(QXmlStreamReader &r, const QString &message)
{
    r.raiseError(message);
    return false;
}

// Fills one template from one T6Model element. It holds references only, so the reader, the
// template and the alias list must outlive it. The read functions share the reader's position:
// each is entered on the start tag of its element and, unless it raises an error, leaves the
// reader on the end tag.
class ModelReader
{
public:
    ModelReader(QXmlStreamReader &reader, FixtureTemplate &fixtureTemplate,
                QVector<FixtureTypeKey> &aliases)
        : r(reader), t(fixtureTemplate), aliasList(aliases)
    {
    }

    void read();

private:
    FixtureTemplate::Layer *lastLayer(QStringView element);
    FixtureTemplate::Layer *firstLayer(QStringView element);

    bool readTextUInt(uint64_t maxValue, const char *message, uint64_t &out);
    bool layerChild(QStringView name);
    void readPhysicalProperties();
    void readLayer();
    void readDimensions();
    void readShape();
    void readOutlineShape();
    void readReferencePixel();
    void readPixelSet(bool oneToOne);
    void readVariableSize(VariableSizeInfo &info);
    void readSizeDetails(VariableSizeInfo::Details &details);
    void readStandardSize(VariableSizeInfo &info);
    void readColourCalibration(FixtureTemplate::ColourCalibration &calibration);
    void readCalibrationBank(FixtureTemplate::ColourCalibration &calibration);
    void readCalibrationModule(FixtureTemplate::CalibrationBank &bank);
    void readEthernetPorts();
    void readModules();

    void readConfigurationOptions();
    void readTestPatternControl();
    void readIdentifyControl();
    void readFlexibleFixture();
    void readDmxPatchControl();
    void readFeature();
    void readRange(FixtureFeature &feature);
    void readEnumMap(FixtureFeature &feature);
    void readAlarm(FixtureFeature &feature);
    void readDmxModes();
    void readDmxMode(DmxMode &mode);
    void readDmxChannel(DmxMode &mode);

    bool complete(const QString &expectedChecksum);

    QXmlStreamReader &r;
    FixtureTemplate &t;
    QVector<FixtureTypeKey> &aliasList;
};

void ModelReader::read()
{
    PYLON_ASSERT(r.isStartElement() && r.name() == QLatin1String("T6Model"));
    FixtureTypeKey key;
    if (!readModelIds(r, key)) {
        fail(r, tr("Missing one or more model id attributes from T6Model element"));
        return;
    }
    // Set before the children are read, so a template that fails later still tells which type it
    // was meant to be.
    t.typeKey = key;

    QString expectedChecksum;
    // A bad Alias ends the model without complete, so that its message is not replaced there.
    // Other errors in children do go on to complete.
    bool aliasFailed = false;
    readChildren(r, [&](QStringView name) {
        if (name == QLatin1String("Name")) {
            t.name = readText(r);
        } else if (name == QLatin1String("ShortName")) {
            t.shortName = readText(r);
        } else if (name == QLatin1String("SeriesName")) {
            t.seriesName = readText(r);
        } else if (name == QLatin1String("Alias")) {
            FixtureTypeKey alias;
            if (!readModelIds(r, alias)) {
                aliasFailed = true;
                fail(r, tr("Error parsing Alias from T6Model element"));
                return true;
            }
            // Added as they are met: aliases read before a later error stay in the caller's list.
            aliasList.append(alias);
            // readModelIds looks at attributes only and leaves the reader on the start tag, so the
            // element still has to be read to its end.
            skipUnknownElement(r);
        } else if (name == QLatin1String("Category")) {
            const QString text = readText(r);
            // After a reading error the text means nothing; returning here keeps the reader's own
            // message instead of a complaint about the category.
            if (r.hasError())
                return true;
            if (text == QLatin1String("Fixture")) {
                t.category = FixtureTemplate::Category_FIXTURE;
            } else if (text == QLatin1String("Bridge")) {
                t.category = FixtureTemplate::Category_BRIDGE;
            } else if (text == QLatin1String("Sub-Fixture")) {
                t.category = FixtureTemplate::Category_SUB_FIXTURE;
            } else {
                t.category = 4;
                fail(r, tr("Invalid value given for Category"));
            }
        } else if (name == QLatin1String("Checksum")) {
            // Only kept for now. The comparison needs the whole model, wherever in the file the
            // checksum stands.
            expectedChecksum = readText(r);
        } else if (name == QLatin1String("PhysicalProperties")) {
            readPhysicalProperties();
        } else if (name == QLatin1String("ConfigurationOptions")) {
            readConfigurationOptions();
        } else if (name == QLatin1String("DMXModes")) {
            readDmxModes();
        } else if (name == QLatin1String("MvrProperties")) {
            readChildren(r, [&](QStringView child) {
                if (child != QLatin1String("MvrRotationType"))
                    return false;
                // An unknown rotation text is no error and leaves the template's value as it was,
                // unlike Category or Shape, where it fails the file.
                const QString text = readText(r);
                if (text == QLatin1String("Horizontal"))
                    t.mvrRotationType = 1;
                else if (text == QLatin1String("Vertical"))
                    t.mvrRotationType = 0;
                else if (text == QLatin1String("YokeFixture"))
                    t.mvrRotationType = 2;
                return true;
            });
        } else {
            // False lets readChildren skip the element with all it contains, so a name unknown
            // here does not stop the file.
            return false;
        }
        return true;
    });
    if (aliasFailed)
        return;
    complete(expectedChecksum);
}

// Completions after the model element, then the checksum test. They also run after an
// error inside a child, so a later message may replace an earlier one.
bool ModelReader::complete(const QString &expectedChecksum)
{
    // The steps from here on need all children, because the elements of a model may come in any
    // order that their own readers accept.
    if (t.shortName.isEmpty())
        t.shortName = t.name;
    // A layer whose file gives no Shape counts as a rectangle.
    for (FixtureTemplate::Layer &layer : t.layers) {
        if (layer.shape == FixtureTemplate::Shape_NONE)
            layer.shape = FixtureTemplate::Shape_RECTANGLE;
    }
    // Tested before the counts are multiplied into modulesPerPanel and compared with the
    // calibration banks.
    if (!isUsableModuleCount(t.modulesHorizontal, t.modulesVertical))
        return fail(r, tr("Invalid module count: %1 x %2 modules per panel, %3")
                           .arg(QString::number(t.modulesHorizontal), QString::number(t.modulesVertical),
                                moduleCountRangeText()));
    const uint64_t modulesPerPanel = t.modulesPerPanel();
    for (const FixtureTemplate::Layer &layer : t.layers) {
        for (const FixtureTemplate::CalibrationBank &bank : layer.colourCalibration.banks) {
            // Each bank lists one flash region per module: a panel of 2 x 3 modules needs exactly
            // 6 entries in every bank of every layer.
            if (uint64_t(bank.modules.size()) != modulesPerPanel)
                return fail(r, tr("Calibration bank contains incorrect number of module entries"));
        }
    }
    for (FixtureTemplate::Layer &layer : t.layers) {
        // A zero side stands for the layer's own size: the text ":32" on a layer of 64 x 16 pixels
        // becomes 64 x 32. This waits until now because Dimensions may follow the standard sizes,
        // and it must come before the next loop, which rewrites the pixel counts of free-pixel
        // layers.
        for (VariableSizeInfo::StandardSize &standard : layer.variableSize.standardSizes) {
            if (standard.size.width() == 0)
                standard.size.setWidth(layer.horizontalPixels);
            if (standard.size.height() == 0)
                standard.size.setHeight(layer.verticalPixels);
        }
    }
    for (FixtureTemplate::Layer &layer : t.layers) {
        // A free-pixel layer has no grid, so its pixels are counted as one column: 50 pixels give
        // 1 wide and 50 high, whatever Dimensions said. The template's oneToOne setting decides
        // which of the two sets is counted.
        if (layer.shape == FixtureTemplate::Shape_FREE_PIXEL) {
            const PixelSet &set = t.oneToOne ? layer.freePixels.oneToOnePixels
                                             : layer.freePixels.realWorldPixels;
            layer.verticalPixels = uint16_t(set.pixels.size());
            layer.horizontalPixels = 1;
        }
    }
    // Taken of the completed template and not of the file's text, so the completions above have to
    // stay ahead of it.
    const QString computed = t.checksum();
    if (computed != expectedChecksum) {
        // The first hash printed is the one from the file, the second the one computed here.
        Pylon::debugPrint("Got hash %s, should have been %s\n", expectedChecksum.toLatin1().constData(),
                          computed.toLatin1().constData());
        return fail(r, tr("Checksum error"));
    }
    return true;
}

// Elements outside a layer act on the last layer; the format gives no meaning to them
// before any layer exists, so such a file is refused rather than guessed at.
FixtureTemplate::Layer *ModelReader::lastLayer(QStringView element)
{
    if (t.layers.isEmpty()) {
        fail(r, tr("%1 element found before any layer").arg(element.toString()));
        return nullptr;
    }
    // Points into the layer list and holds only until a layer is added.
    return &t.layers.last();
}

// For the elements of ConfigurationOptions that describe a layer without standing inside one. They
// go to the first layer, while those read through layerChild go to the last.
FixtureTemplate::Layer *ModelReader::firstLayer(QStringView element)
{
    if (t.layers.isEmpty()) {
        fail(r, tr("%1 element found before any layer").arg(element.toString()));
        return nullptr;
    }
    return &t.layers.first();
}

// Reads the element's text as a whole number from 0 to maxValue. On failure it raises the error,
// returns false and leaves out alone, so callers assign to the template only on true.
bool ModelReader::readTextUInt(uint64_t maxValue, const char *message, uint64_t &out)
{
    const QString text = readText(r);
    // Keeps the message of readText when the element held a child instead of plain text.
    if (r.hasError())
        return false;
    const auto value = parseUnsigned(text, maxValue);
    if (!value)
        return fail(r, tr(message));
    out = *value;
    return true;
}

// Children shared by a Layer and PhysicalProperties, acting on the last layer.
bool ModelReader::layerChild(QStringView name)
{
    if (name == QLatin1String("Dimensions")) {
        readDimensions();
    } else if (name == QLatin1String("Shape")) {
        readShape();
    } else if (name == QLatin1String("OutlineShape")) {
        readOutlineShape();
    } else if (name == QLatin1String("RealWorldPixels")) {
        readPixelSet(false);
    } else if (name == QLatin1String("OneToOnePixels")) {
        readPixelSet(true);
    } else if (name == QLatin1String("ReferencePixel")) {
        readReferencePixel();
    } else {
        // Nothing has been read in this case, so the caller can go on to compare the name with its
        // own elements.
        return false;
    }
    return true;
}

void ModelReader::readPhysicalProperties()
{
    readChildren(r, [&](QStringView name) {
        uint64_t value = 0;
        if (name == QLatin1String("Layer")) {
            // A fifth layer is not an error: false makes readChildren skip it with its contents,
            // and the first four stand.
            if (t.layers.size() >= kMaxLayers)
                return false;
            readLayer();
        } else if (layerChild(name)) {
        } else if (name == QLatin1String("MaxAmbientTemperature")) {
            // The text may be as large as 65535, but the template keeps the low byte: 300 is
            // stored as 44.
            if (readTextUInt(0xFFFF, "Invalid value given for MaxAmbientTemperature", value))
                t.maxAmbientTemperature = uint8_t(value);
        } else if (name == QLatin1String("DefaultThermalThrottlingStart")) {
            // The low byte is taken as a signed number, so 246 means -10 degrees.
            if (readTextUInt(0xFFFF, "Invalid value given for DefaultThermalThrottlingStart", value))
                t.defaultThermalThrottlingStartTemp = int8_t(uint8_t(value));
        } else if (name == QLatin1String("ColourDepth")) {
            if (readTextUInt(0xFFFF, "Invalid value given for ColourDepth", value))
                t.colourDepth = uint8_t(value);
        } else if (name == QLatin1String("EthernetPorts")) {
            readEthernetPorts();
        } else if (name == QLatin1String("Modules")) {
            readModules();
        } else {
            return false;
        }
        return true;
    });
}

void ModelReader::readLayer()
{
    FixtureTemplate::Layer layer;
    for (const QXmlStreamAttribute &attribute : r.attributes()) {
        if (attribute.name() == QLatin1String("Name")) {
            layer.name = attribute.value().toString();
        } else if (attribute.name() == QLatin1String("LayerId")) {
            const auto id = parseUInt16(attribute.value());
            // An id may not be lower than the number of layers already read. With two layers
            // present, 1 is refused while 2 or 3 pass. The id is checked but not stored, and a
            // layer without one is accepted.
            if (!id || int(*id & 0xFF) < t.layers.size()) {
                fail(r, tr("Invalid value for Layer ID"));
                return;
            }
        }
    }
    // Appended before its children are read, because layerChild and the functions it calls work on
    // the last layer of the list.
    t.layers.append(layer);
    readChildren(r, [&](QStringView name) {
        if (layerChild(name))
            return true;
        if (name == QLatin1String("VariableSize")) {
            readVariableSize(t.layers.last().variableSize);
            return true;
        }
        if (name == QLatin1String("ColourCalibration")) {
            readColourCalibration(t.layers.last().colourCalibration);
            return true;
        }
        return false;
    });
}

void ModelReader::readDimensions()
{
    // Dimensions directly under PhysicalProperties makes a layer when there is none. The other
    // layer elements do not, so in a file without Layer elements Dimensions has to come before
    // Shape or the pixel sets.
    if (t.layers.isEmpty())
        t.layers.append(FixtureTemplate::Layer());
    // The reference holds for the whole function, since nothing below adds a layer.
    FixtureTemplate::Layer &layer = t.layers.last();
    readChildren(r, [&](QStringView name) {
        uint64_t value = 0;
        // Reads one pitch. The target keeps its old value when the text is not a number or
        // isUsableLayerPitch turns it down.
        auto readPitch = [&](double &target, const char *message) {
            const QString text = readText(r);
            if (r.hasError())
                return;
            const auto pitch = parseReal(text);
            if (!pitch || !isUsableLayerPitch(*pitch)) {
                fail(r, tr(message));
                return;
            }
            target = *pitch;
        };
        if (name == QLatin1String("HorizontalPixels")) {
            if (readTextUInt(0xFFFF, "Invalid value given for HorizontalPixels", value))
                layer.horizontalPixels = uint16_t(value);
        } else if (name == QLatin1String("VerticalPixels")) {
            if (readTextUInt(0xFFFF, "Invalid value given for VerticalPixels", value))
                layer.verticalPixels = uint16_t(value);
        } else if (name == QLatin1String("HorizontalPixelPitch")) {
            readPitch(layer.horizontalPixelPitch, "Invalid value given for HorizontalPixelPitch");
        } else if (name == QLatin1String("VerticalPixelPitch")) {
            readPitch(layer.verticalPixelPitch, "Invalid value given for VerticalPixelPitch");
        } else if (name == QLatin1String("HorizontalPixelOffset")) {
            // The two offsets belong to the template and not to the layer, so with several layers
            // the last Dimensions that gives one decides.
            if (readTextUInt(0xFFFF, "Invalid value given for HorizontalPixelOffset", value))
                t.horizontalPixelOffset = uint16_t(value);
        } else if (name == QLatin1String("VerticalPixelOffset")) {
            if (readTextUInt(0xFFFF, "Invalid value given for VerticalPixelOffset", value))
                t.verticalPixelOffset = uint16_t(value);
        } else {
            return false;
        }
        return true;
    });
}

void ModelReader::readShape()
{
    // The name is passed for the error message and has to be taken now, while the start tag is
    // still the current token.
    FixtureTemplate::Layer *layer = lastLayer(r.name());
    if (!layer)
        return;
    const QString text = readText(r);
    if (r.hasError())
        return;
    // The words are compared exactly, including case. A text outside these four fails the file and
    // leaves the shape as it was.
    if (text == QLatin1String("Rectangle"))
        layer->shape = FixtureTemplate::Shape_RECTANGLE;
    else if (text == QLatin1String("Flexible"))
        layer->shape = FixtureTemplate::Shape_FLEXIBLE;
    else if (text == QLatin1String("SinglePixel"))
        layer->shape = FixtureTemplate::Shape_SINGLE_PIXEL;
    else if (text == QLatin1String("FreePixel"))
        layer->shape = FixtureTemplate::Shape_FREE_PIXEL;
    else
        fail(r, tr("Invalid value given for Shape"));
}

void ModelReader::readOutlineShape()
{
    FixtureTemplate::Layer *layer = lastLayer(r.name());
    if (!layer)
        return;
    const QString text = readText(r);
    if (r.hasError())
        return;
    // Stored whatever the shape of the layer is, so OutlineShape may come before or after Shape.
    if (text == QLatin1String("Circle"))
        layer->freePixels.outlineShape = FreePixelInfo::Outline_CIRCLE;
    else if (text == QLatin1String("Rectangle"))
        layer->freePixels.outlineShape = FreePixelInfo::Outline_RECTANGLE;
    else
        fail(r, tr("Invalid value given for OutlineShape"));
}

void ModelReader::readReferencePixel()
{
    FixtureTemplate::Layer *layer = lastLayer(r.name());
    if (!layer)
        return;
    uint64_t value = 0;
    if (readTextUInt(0xFFFFFFFF, "Invalid value given for ReferencePixel", value))
        layer->freePixels.referencePixel = uint16_t(value);
}

void ModelReader::readPixelSet(bool oneToOne)
{
    FixtureTemplate::Layer *layer = lastLayer(r.name());
    if (!layer)
        return;
    // Gathered apart from the layer, because the two kinds of set are stored differently at the
    // end.
    PixelSet working;
    readChildren(r, [&](QStringView name) {
        if (name == QLatin1String("pixel")) {
            const QXmlStreamAttributes attributes = r.attributes();
            // A coordinate that is absent or unreadable counts as 0; only a number that
            // isUsableCoordinate turns down is an error.
            const double x = parseReal(attributes.value(QLatin1String("x"))).value_or(0.0);
            const double y = parseReal(attributes.value(QLatin1String("y"))).value_or(0.0);
            if (!isUsableCoordinate(x) || !isUsableCoordinate(y)) {
                fail(r, tr("Invalid value given for pixel"));
                return true;
            }
            working.pixels.append(QPointF(x, y));
            skipToFirstEndTag(r);
        } else if (name == QLatin1String("Outline")) {
            const QXmlStreamAttributes attributes = r.attributes();
            // An absent side is infinite, while one that cannot be read is 0. The detour through
            // float rounds the number to single precision.
            auto dimension = [&](QLatin1String attribute) {
                if (!attributes.hasAttribute(attribute))
                    return double(std::numeric_limits<float>::infinity());
                return double(float(parseReal(attributes.value(attribute)).value_or(0.0)));
            };
            working.outline = QSizeF(dimension(QLatin1String("width")),
                                     dimension(QLatin1String("height")));
            skipToFirstEndTag(r);
        } else if (name == QLatin1String("ShowNumber")) {
            const QString text = readText(r);
            // Case does not matter here, and another text leaves the setting at its default
            // without an error.
            if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
                working.showNumber = true;
            else if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
                working.showNumber = false;
        } else {
            return false;
        }
        return true;
    });
    // The layer list may not grow while a pixel set is read, so the pointer still holds.
    if (oneToOne) {
        // One-to-one sets are stored at eight times the file's numbers: a pixel at (1.5, 2) is
        // kept as (12, 16). An infinite outline side stays infinite.
        constexpr double scale = 8.0;
        PixelSet &target = layer->freePixels.oneToOnePixels;
        target.outline = QSizeF(working.outline.width() * scale, working.outline.height() * scale);
        target.showNumber = working.showNumber;
        // Pixels are added to those already there, so a second OneToOnePixels element extends the
        // set while its outline and number setting replace the earlier ones. RealWorldPixels below
        // replaces the whole set.
        for (const QPointF &pixel : working.pixels)
            target.pixels.append(pixel * scale);
    } else {
        layer->freePixels.realWorldPixels = working;
    }
}

void ModelReader::readVariableSize(VariableSizeInfo &info)
{
    // WidthDetails and HeightDetails each fill one fixed record, while StandardSize may be
    // repeated and adds to a list.
    readChildren(r, [&](QStringView name) {
        if (name == QLatin1String("WidthDetails"))
            readSizeDetails(info.widthDetails);
        else if (name == QLatin1String("HeightDetails"))
            readSizeDetails(info.heightDetails);
        else if (name == QLatin1String("StandardSize"))
            readStandardSize(info);
        else
            return false;
        return true;
    });
}

void ModelReader::readSizeDetails(VariableSizeInfo::Details &details)
{
    // Ties an attribute to the byte it fills and to its message, so the four attributes share one
    // loop and may come in any order.
    struct Field
    {
        const char *attribute;
        uint8_t *target;
        const char *message;
    };
    const Field fields[] = {
        {"FeatureId", &details.featureId, "Invalid value given for variable size feature id"},
        {"Minimum", &details.minimum, "Invalid value given for variable size minimum"},
        {"Maximum", &details.maximum, "Invalid value given for variable size maximum"},
        {"Step", &details.step, "Invalid value given for variable size step"},
    };
    for (const QXmlStreamAttribute &attribute : r.attributes()) {
        for (const Field &field : fields) {
            if (attribute.name() != QLatin1String(field.attribute))
                continue;
            // Read as a 16-bit number, of which the low byte is stored: 261 becomes 5.
            const auto value = parseUInt16(attribute.value());
            if (!value) {
                fail(r, tr(field.message));
                return;
            }
            *field.target = uint8_t(*value);
        }
    }
    // 255 stands for an id that was not given, so a file cannot name feature 255 here.
    if (details.featureId == 255) {
        fail(r, tr("Missing variable size feature id"));
        return;
    }
    // Minimum, maximum and step come together or not at all. A minimum of 10 needs the other two,
    // a step of 5 alone is refused, and three zeros pass, which leaves just the feature id.
    if (details.minimum != 0) {
        if (details.maximum == 0) {
            fail(r, tr("Missing variable size maximum"));
            return;
        }
        if (details.step == 0) {
            fail(r, tr("Missing variable size step"));
            return;
        }
    } else if (details.maximum != 0 || details.step != 0) {
        fail(r, tr("Missing variable size minimum"));
        return;
    }
    skipToFirstEndTag(r);
}

void ModelReader::readStandardSize(VariableSizeInfo &info)
{
    VariableSizeInfo::StandardSize standard;
    // The attribute is taken before the text, because reading the text moves the reader off the
    // start tag that holds it.
    for (const QXmlStreamAttribute &attribute : r.attributes()) {
        if (attribute.name() == QLatin1String("GDTFSpec")) {
            standard.gdtfSpec = attribute.value().toString();
            break;
        }
    }
    const QString text = readText(r);
    if (r.hasError())
        return;
    // Either number may be left out: "64:" gives 64 wide and 0 high, and complete later puts the
    // layer's height in place of the 0. The expression is built once and shared by later calls.
    static const QRegularExpression pattern(QStringLiteral("^([0-9]*):([0-9]*)$"));
    const QRegularExpressionMatch match = pattern.match(text);
    // Pixel counts are 16-bit: a larger number cannot name a real size.
    const auto width = match.hasMatch() ? (match.capturedLength(1) ? parseUInt16(match.capturedRef(1)) : 0)
                                        : std::nullopt;
    const auto height = match.hasMatch() ? (match.capturedLength(2) ? parseUInt16(match.capturedRef(2)) : 0)
                                         : std::nullopt;
    // Reached by a text without the colon form, such as "64x32", and by a number beyond 16 bits,
    // such as "70000:32".
    if (!width || !height) {
        fail(r, tr("Invalid value given for StandardSize"));
        return;
    }
    standard.size = QSize(int(*width), int(*height));
    info.standardSizes.append(standard);
}

void ModelReader::readColourCalibration(FixtureTemplate::ColourCalibration &calibration)
{
    std::optional<uint64_t> featureId;
    for (const QXmlStreamAttribute &attribute : r.attributes()) {
        if (attribute.name() == QLatin1String("FeatureId")) {
            featureId = parseUInt16(attribute.value());
            if (!featureId) {
                fail(r, tr("Invalid value given for colour calibration feature id"));
                return;
            }
        }
    }
    // 0xFFFF counts as not given. The optional tells an absent attribute from an id of 0, which is
    // valid.
    if (!featureId || *featureId == 0xFFFF) {
        fail(r, tr("Missing colour calibration feature id"));
        return;
    }
    calibration.featureId = uint8_t(*featureId);
    // The banks are added to the calibration as they are read; whether each has the right number
    // of modules is tested in complete, once the module counts are known.
    readChildren(r, [&](QStringView name) {
        if (name != QLatin1String("CalibrationBank"))
            return false;
        readCalibrationBank(calibration);
        return true;
    });
}

void ModelReader::readCalibrationBank(FixtureTemplate::ColourCalibration &calibration)
{
    FixtureTemplate::CalibrationBank bank;
    // Needed beside bank.type, which cannot show whether the file gave a type or the record still
    // has its initial one.
    bool typeGiven = false;
    std::optional<uint64_t> modeValue;
    for (const QXmlStreamAttribute &attribute : r.attributes()) {
        if (attribute.name() == QLatin1String("BankType")) {
            const QStringView value = attribute.value();
            if (value == QLatin1String("RAM")) {
                bank.type = FixtureTemplate::CalibrationBank::Type_RAM;
            } else if (value == QLatin1String("Factory")) {
                bank.type = FixtureTemplate::CalibrationBank::Type_FACTORY_CALIBRATED;
            } else if (value == QLatin1String("FieldAdjusted")) {
                bank.type = FixtureTemplate::CalibrationBank::Type_FIELD_ADJUSTED;
            } else {
                fail(r, tr("Invalid value given for field bank type"));
                return;
            }
            typeGiven = true;
        } else if (attribute.name() == QLatin1String("CalibModeValue")) {
            modeValue = parseUInt16(attribute.value());
            if (!modeValue) {
                fail(r, tr("Invalid value given for field calibration mode value"));
                return;
            }
        }
    }
    if (!typeGiven) {
        fail(r, tr("Missing field bank type"));
        return;
    }
    // A mode value of 0 is accepted; just an absent one or 0xFFFF is refused.
    if (!modeValue || *modeValue == 0xFFFF) {
        fail(r, tr("Missing field data calibration mode value"));
        return;
    }
    bank.calibModeValue = uint16_t(*modeValue);
    readChildren(r, [&](QStringView name) {
        if (name != QLatin1String("Module"))
            return false;
        readCalibrationModule(bank);
        return true;
    });
    // Appended after its modules, so the bank enters the calibration with its list filled. If a
    // module failed, the bank is added as far as it got, with the error raised on the reader.
    calibration.banks.append(bank);
}

void ModelReader::readCalibrationModule(FixtureTemplate::CalibrationBank &bank)
{
    std::optional<uint32_t> address;
    std::optional<uint32_t> size;
    for (const QXmlStreamAttribute &attribute : r.attributes()) {
        if (attribute.name() == QLatin1String("Address")) {
            // Both numbers are hexadecimal in the file, unlike the decimal ids and counts
            // elsewhere.
            address = parseHex32(attribute.value());
            if (!address) {
                fail(r, tr("Invalid value given for colour calibration module address"));
                return;
            }
        } else if (attribute.name() == QLatin1String("Size")) {
            size = parseHex32(attribute.value());
            if (!size) {
                fail(r, tr("Invalid value given for colour calibration module size"));
                return;
            }
        }
    }
    // All bits set counts as not given, for the address and the size alike.
    if (!address || !size || *address == 0xFFFFFFFF || *size == 0xFFFFFFFF) {
        fail(r, tr("Missing one or more attributes from Module element"));
        return;
    }
    // Modules keep the order in which the file lists them.
    bank.modules.append({*address, *size});
    skipToFirstEndTag(r);
}

void ModelReader::readEthernetPorts()
{
    readChildren(r, [&](QStringView name) {
        if (name != QLatin1String("EthernetPort"))
            return false;
        const QXmlStreamAttributes attributes = r.attributes();
        // A port without a Speed is passed over and gets no entry, so the list can be shorter than
        // the number of EthernetPort elements.
        if (attributes.hasAttribute(QLatin1String("Speed"))) {
            const auto speed = parseUInt16(attributes.value(QLatin1String("Speed")));
            if (!speed) {
                fail(r, tr("Invalid value given for EthernetPort Speed"));
                return true;
            }
            t.ethernetPorts.append(uint16_t(*speed));
        }
        skipToFirstEndTag(r);
        return true;
    });
}

void ModelReader::readModules()
{
    // The counts are checked together after the model (complete), so that the message names
    // both and the rest of the file is still read.
    readChildren(r, [&](QStringView name) {
        uint64_t value = 0;
        if (name == QLatin1String("HorizontalModulesPerPanel")) {
            // Wide limits on purpose of the later test: a count such as 100000 is stored here and
            // judged in complete.
            if (readTextUInt(0xFFFFFFFF, "Invalid value given for HorizontalModulesPerPanel", value))
                t.modulesHorizontal = uint32_t(value);
        } else if (name == QLatin1String("VerticalModulesPerPanel")) {
            if (readTextUInt(0xFFFFFFFF, "Invalid value given for VerticalModulesPerPanel", value))
                t.modulesVertical = uint32_t(value);
        } else {
            return false;
        }
        return true;
    });
}

void ModelReader::readConfigurationOptions()
{
    readChildren(r, [&](QStringView name) {
        if (name == QLatin1String("TestPatternControl")) {
            readTestPatternControl();
        } else if (name == QLatin1String("IdentifyControl")) {
            readIdentifyControl();
        } else if (name == QLatin1String("FlexibleFixture")) {
            readFlexibleFixture();
        } else if (name == QLatin1String("DmxPatchControl")) {
            readDmxPatchControl();
        } else if (name == QLatin1String("VariableSize")) {
            // Needs a layer that has already been read, so PhysicalProperties must come before
            // this element in the file. Without one, firstLayer has raised the error, and true is
            // still returned so that no skip follows. The same holds for ColourCalibration below.
            if (FixtureTemplate::Layer *layer = firstLayer(name))
                readVariableSize(layer->variableSize);
        } else if (name == QLatin1String("ColourCalibration")) {
            if (FixtureTemplate::Layer *layer = firstLayer(name))
                readColourCalibration(layer->colourCalibration);
        } else if (name == QLatin1String("Feature")) {
            readFeature();
        } else {
            return false;
        }
        return true;
    });
}

void ModelReader::readTestPatternControl()
{
    // The value starts out equal to maxValue and doubles as the mark for an attribute that was not
    // given.
    struct Field
    {
        const char *attribute;
        uint64_t maxValue;
        const char *message;
        uint64_t value;
    };
    // The assignments further down pick the rows by index, so a row moved or added here has to be
    // matched there.
    Field fields[] = {
        {"FeatureId", 0xFFFF, "Invalid value given for test pattern feature id", 0xFFFF},
        {"NoneValue", 0xFFFFFFFF, "Invalid value given for 'none' test pattern value", 0xFFFFFFFF},
        {"WhiteValue", 0xFFFFFFFF, "Invalid value given for white test pattern value", 0xFFFFFFFF},
        {"OutlineValue", 0xFFFFFFFF, "Invalid value given for outline test pattern value", 0xFFFFFFFF},
        {"IntensityFeatureId", 0xFFFF, "Invalid value given for test pattern intensity feature id", 0xFFFF},
        {"RedValue", 0xFFFFFFFF, "Invalid value given for red test pattern value", 0xFFFFFFFF},
        {"GreenValue", 0xFFFFFFFF, "Invalid value given for green test pattern value", 0xFFFFFFFF},
        {"BlueValue", 0xFFFFFFFF, "Invalid value given for blue test pattern value", 0xFFFFFFFF},
    };
    for (const QXmlStreamAttribute &attribute : r.attributes()) {
        for (Field &field : fields) {
            if (attribute.name() != QLatin1String(field.attribute))
                continue;
            const auto value = parseUnsigned(attribute.value(), field.maxValue);
            if (!value) {
                fail(r, tr(field.message));
                return;
            }
            field.value = *value;
        }
    }
    for (const Field &field : fields) {
        // All eight attributes are required. One that spells out the largest value, such as 65535
        // for FeatureId, is refused like an absent one.
        if (field.value == field.maxValue) {
            fail(r, tr("Missing one or more attributes from TestPatternControl element"));
            return;
        }
    }
    // Written only after every check has passed, so an error leaves the template's test pattern as
    // it was.
    ConfigurationOptions::TestPattern &pattern = t.configurationOptions.testPattern;
    pattern.featureId = uint8_t(fields[0].value);
    pattern.noneValue = uint32_t(fields[1].value);
    pattern.whiteValue = uint32_t(fields[2].value);
    pattern.outlineValue = uint32_t(fields[3].value);
    pattern.intensityFeatureId = uint8_t(fields[4].value);
    pattern.redValue = uint32_t(fields[5].value);
    pattern.greenValue = uint32_t(fields[6].value);
    pattern.blueValue = uint32_t(fields[7].value);
    skipToFirstEndTag(r);
}

void ModelReader::readIdentifyControl()
{
    // All three start with the value that means not given, and the test after the loop looks for
    // it.
    uint64_t featureId = 0xFF;
    uint64_t offValue = 0xFFFFFFFF;
    uint64_t onValue = 0xFFFFFFFF;
    for (const QXmlStreamAttribute &attribute : r.attributes()) {
        const QStringView name = attribute.name();
        // The name picks both the variable to fill and the message for a bad number; other
        // attributes are ignored.
        const char *message = nullptr;
        uint64_t *target = nullptr;
        if (name == QLatin1String("FeatureId")) {
            message = "Invalid value given for Identify FeatureId value";
            target = &featureId;
        } else if (name == QLatin1String("OffValue")) {
            message = "Invalid value given for Identify Off value";
            target = &offValue;
        } else if (name == QLatin1String("OnValue")) {
            message = "Invalid value given for Identify On value";
            target = &onValue;
        } else {
            continue;
        }
        const auto value = parseUInt32(attribute.value());
        if (!value) {
            fail(r, tr(message));
            return;
        }
        *target = *value;
    }
    // The id is tested by its low byte, the part that is stored: 511 is 0x1FF and is refused just
    // like 255.
    if ((featureId & 0xFF) == 0xFF || offValue == 0xFFFFFFFF || onValue == 0xFFFFFFFF) {
        fail(r, tr("Missing one or more attributes from IdentifyControl"));
        return;
    }
    t.configurationOptions.identify.featureId = uint8_t(featureId);
    // The record takes the on value first and the off value second.
    t.configurationOptions.identify.values = ConfigurationOptions::OnOffValues{uint32_t(onValue),
                                                                               uint32_t(offValue)};
    skipToFirstEndTag(r);
}

void ModelReader::readFlexibleFixture()
{
    // The two ids are guarded differently. For the quantity 0xFFFF means not given, while the
    // pitch id is an optional that need only be present.
    uint64_t quantityId = 0xFFFF;
    std::optional<uint64_t> pitchId;
    for (const QXmlStreamAttribute &attribute : r.attributes()) {
        if (attribute.name() == QLatin1String("PixelQuantityFeatureId")) {
            const auto value = parseUInt16(attribute.value());
            if (!value) {
                fail(r, tr("Invalid value given for pixel quantity feature id"));
                return;
            }
            quantityId = *value;
        } else if (attribute.name() == QLatin1String("PixelPitchFeatureId")) {
            pitchId = parseUInt16(attribute.value());
            if (!pitchId) {
                fail(r, tr("Invalid value given for pixel pitch feature id"));
                return;
            }
        }
    }
    if (quantityId == 0xFFFF) {
        fail(r, tr("Missing pixel quantity feature id"));
        return;
    }
    if (!pitchId) {
        fail(r, tr("Missing pixel pitch feature id"));
        return;
    }
    // Both ids are stored together after the checks, so the template does not end up with one of
    // them alone.
    t.flexiblePixelQuantityFeatureId = uint8_t(quantityId);
    t.flexiblePixelPitchFeatureId = uint8_t(*pitchId);
    skipToFirstEndTag(r);
}

void ModelReader::readDmxPatchControl()
{
    // Both attributes are optional, and one that is absent leaves the template's id as it was. The
    // ids are written as they are met, so the first may be stored although the second fails.
    for (const QXmlStreamAttribute &attribute : r.attributes()) {
        if (attribute.name() == QLatin1String("AddressFeatureId")) {
            const auto value = parseUInt16(attribute.value());
            if (!value) {
                fail(r, tr("Invalid value given for DmxPatchControl AddressFeatureId"));
                return;
            }
            t.dmxAddressFeatureId = uint8_t(*value);
        } else if (attribute.name() == QLatin1String("UniverseFeatureId")) {
            const auto value = parseUInt32(attribute.value());
            if (!value) {
                fail(r, tr("Invalid value given for DmxPatchControl UniverseFeatureId"));
                return;
            }
            t.dmxUniverseFeatureId = uint8_t(*value);
        }
    }
    skipToFirstEndTag(r);
}

void ModelReader::readFeature()
{
    // The position in this list becomes the feature's type number, so the order has to agree with
    // the Type constants of FixtureFeature, against which the type is compared below.
    static const QStringList typeNames = {
        QStringLiteral("Discrete"), QStringLiteral("Range"), QStringLiteral("Label"),
        QStringLiteral("Version"), QStringLiteral("IpAddress"), QStringLiteral("SubnetMask"),
    };
    FixtureFeature feature;
    std::optional<uint64_t> id;
    QString typeText;
    for (const QXmlStreamAttribute &attribute : r.attributes()) {
        const QStringView name = attribute.name();
        if (name == QLatin1String("FeatureName")) {
            feature.name = attribute.value().toString();
        } else if (name == QLatin1String("FeatureId")) {
            id = parseUInt16(attribute.value());
            if (!id) {
                fail(r, tr("Invalid value given for FeatureId"));
                return;
            }
        } else if (name == QLatin1String("FeatureType")) {
            typeText = attribute.value().toString();
        } else if (name == QLatin1String("StoredInConfig")) {
            // Only the exact texts "true" and "1" switch this on; any other text means false and
            // raises no error.
            feature.storedInConfig = attribute.value() == QLatin1String("true")
                || attribute.value() == QLatin1String("1");
        }
    }
    // The id must be present and not 0xFFFF. The type is tested in two steps, so that an absent
    // one and an unknown one get different messages.
    if (feature.name.isEmpty() || !id || *id == 0xFFFF || typeText.isEmpty()) {
        fail(r, tr("Missing one or more attributes from Feature element"));
        return;
    }
    const int type = typeNames.indexOf(typeText);
    if (type < 0) {
        fail(r, tr("Invalid FeatureType"));
        return;
    }
    for (const FixtureFeature &existing : t.features) {
        // Ids are unique within a template: the second feature with an id is refused and the first
        // stays.
        if (existing.id == *id) {
            fail(r, tr("Feature has same Id as another feature"));
            return;
        }
    }
    feature.type = type;
    feature.id = uint8_t(*id);

    // Set when one of the checks in this function fails, so that the completeness test after the
    // children does not replace the exact message. Errors raised inside readRange, readEnumMap or
    // readAlarm do not set it, and there the later message may win.
    bool ownCheckFailed = false;
    auto ownFailure = [&](const QString &message) {
        ownCheckFailed = true;
        fail(r, message);
    };
    readChildren(r, [&](QStringView name) {
        if (name == QLatin1String("Unit")) {
            feature.unit = readText(r);
        } else if (name == QLatin1String("EncodeBytes")) {
            const QString text = readText(r);
            if (r.hasError())
                return true;
            // A width that cannot be read and a range wider than 4 bytes are refused. Other
            // feature types may use more, up to the 16-bit limit. The type is an attribute and is
            // therefore known before any child arrives.
            const auto bytes = parseUInt16(text);
            if (!bytes)
                ownFailure(tr("Invalid value given for EncodeBytes"));
            else if (feature.type == FixtureFeature::Type_RANGE && *bytes > 4)
                ownFailure(tr("Invalid value given for EncodeBytes - 4 byte range is the maximum supported"));
            else
                feature.encodeByteCount = uint16_t(*bytes);
        } else if (name == QLatin1String("Access")) {
            const QString text = readText(r);
            if (r.hasError())
                return true;
            if (text == QLatin1String("ReadOnly"))
                feature.access = FixtureFeature::Access_READ_ONLY;
            else if (text == QLatin1String("ReadWrite"))
                feature.access = FixtureFeature::Access_READ_WRITE;
            else if (text == QLatin1String("WriteOnly"))
                feature.access = FixtureFeature::Access_WRITE_ONLY;
            else
                ownFailure(tr("Invalid Access in Feature"));
        } else if (name == QLatin1String("Range")) {
            // Range belongs to range features and EnumMap to discrete ones; a mismatch fails the
            // file. Alarm is taken for every type.
            if (feature.type == FixtureFeature::Type_RANGE)
                readRange(feature);
            else
                ownFailure(tr("Range element not allowed for features of type %1").arg(typeText));
        } else if (name == QLatin1String("EnumMap")) {
            if (feature.type == FixtureFeature::Type_DISCRETE)
                readEnumMap(feature);
            else
                ownFailure(tr("EnumMap element not allowed for features of type %1").arg(typeText));
        } else if (name == QLatin1String("Alarm")) {
            readAlarm(feature);
        } else if (name == QLatin1String("EdgeCompensationWindow")) {
            // Only the exact text "true" sets the flag, and no text clears it.
            if (readText(r) == QLatin1String("true"))
                feature.flags |= FixtureFeature::Flag_EDGE_COMPENSATION_WINDOW;
        } else {
            return false;
        }
        return true;
    });
    if (ownCheckFailed)
        return;
    // A feature needs a usable id and a width above 0, and a discrete one may not have a unit.
    // Access, Range and EnumMap may be left out without failing this test.
    const bool completeFeature = !feature.name.isEmpty() && feature.id != FixtureFeature::INVALID_ID
        && feature.encodeByteCount != 0
        && !(feature.type == FixtureFeature::Type_DISCRETE && !feature.unit.isEmpty());
    if (completeFeature)
        t.features.append(feature);
    else
        fail(r, tr("Missing one or more sub-elements from Feature"));
}

// Fills the limits of a range feature. A limit that is not in the file keeps its initial value,
// and the four are not compared with each other here.
void ModelReader::readRange(FixtureFeature &feature)
{
    readChildren(r, [&](QStringView name) {
        // The name picks the field to fill and the message to raise, so that the reading and the
        // check below are written once.
        int64_t *target = nullptr;
        const char *message = nullptr;
        if (name == QLatin1String("RangeMin")) {
            target = &feature.rangeMin;
            message = "Invalid value given for RangeMin";
        } else if (name == QLatin1String("RangeMax")) {
            target = &feature.rangeMax;
            message = "Invalid value given for RangeMax";
        } else if (name == QLatin1String("EncodeMin")) {
            target = &feature.encodeMin;
            message = "Invalid value given for EncodeMin";
        } else if (name == QLatin1String("EncodeMax")) {
            target = &feature.encodeMax;
            message = "Invalid value given for EncodeMax";
        } else {
            return false;
        }
        const QString text = readText(r);
        if (r.hasError())
            return true;
        const auto value = parseInt64(text);
        // The value that marks an unset limit cannot be given in a file, since later code could
        // not tell the two apart.
        if (!value || *value == kUnset64)
            fail(r, tr(message));
        else
            *target = *value;
        return true;
    });
}

void ModelReader::readEnumMap(FixtureFeature &feature)
{
    readChildren(r, [&](QStringView name) {
        if (name != QLatin1String("Enum"))
            return false;
        std::optional<uint64_t> value;
        QString label;
        for (const QXmlStreamAttribute &attribute : r.attributes()) {
            if (attribute.name() == QLatin1String("EnumVal")) {
                // The number is read without a sign, so negative values have to be written as
                // their 32-bit pattern.
                value = parseUInt32(attribute.value());
                if (!value) {
                    fail(r, tr("Invalid value given for EnumVal"));
                    return true;
                }
            } else if (attribute.name() == QLatin1String("EnumLabel")) {
                label = attribute.value().toString();
            }
        }
        // The value and a label that is not empty are both needed, and 0xFFFFFFFF counts as not
        // given.
        if (!value || *value == 0xFFFFFFFF || label.isEmpty()) {
            fail(r, tr("Missing one or more attributes from Enum element"));
            return true;
        }
        // The 32-bit pattern is taken as a signed number: 4294967294 becomes -2.
        const auto signedValue = int32_t(uint32_t(*value));
        // Two maps for the two directions, to be kept in step. When a value comes twice with
        // different labels, the last label is the one shown for it, while both labels still lead
        // to the value.
        feature.enumLabels[signedValue] = label;
        feature.enumValues[label] = signedValue;
        skipToFirstEndTag(r);
        return true;
    });
}

void ModelReader::readAlarm(FixtureFeature &feature)
{
    std::optional<int64_t> minimum;
    std::optional<int64_t> maximum;
    for (const QXmlStreamAttribute &attribute : r.attributes()) {
        if (attribute.name() == QLatin1String("RangeMin")) {
            minimum = parseInt64(attribute.value());
            if (!minimum || *minimum == kUnset64) {
                fail(r, tr("Invalid value given for Alarm minimum"));
                return;
            }
        } else if (attribute.name() == QLatin1String("RangeMax")) {
            maximum = parseInt64(attribute.value());
            if (!maximum || *maximum == kUnset64) {
                fail(r, tr("Invalid value given for Alarm maximum"));
                return;
            }
        }
    }
    // Only the minimum is required; a maximum is checked when it is there.
    if (!minimum) {
        fail(r, tr("Missing one or more attributes from Alarm element"));
        return;
    }
    // Without a maximum both limits are the same: a RangeMin of 60 alone gives the pair 60 and 60.
    feature.alarmLimits = {*minimum, maximum.value_or(*minimum)};
    skipToFirstEndTag(r);
}

void ModelReader::readDmxModes()
{
    DmxModes &modes = t.dmxModes;
    for (const QXmlStreamAttribute &attribute : r.attributes()) {
        const QStringView name = attribute.name();
        // The three ids share one check and differ in message and target. Each is optional, and
        // one that is absent leaves the template's value alone.
        if (name == QLatin1String("ModeFeatureId") || name == QLatin1String("OverrideFeatureId")
            || name == QLatin1String("PixelFlipFeatureId")) {
            const auto value = parseUInt16(attribute.value());
            if (!value) {
                fail(r, name == QLatin1String("ModeFeatureId")
                            ? tr("Invalid value given for DmxModeFeatureId")
                            : name == QLatin1String("OverrideFeatureId")
                            ? tr("Invalid value given for DmxOverrideFeatureId")
                            : tr("Invalid value given for DmxModes::pixelFlipFeatureId"));
                return;
            }
            // Repeats the choice of the condition above, so a fourth id has to be added in both
            // places and to the messages.
            if (name == QLatin1String("ModeFeatureId"))
                modes.modeFeatureId = uint8_t(*value);
            else if (name == QLatin1String("OverrideFeatureId"))
                modes.overrideFeatureId = uint8_t(*value);
            else
                modes.pixelFlipFeatureId = uint8_t(*value);
        } else if (name == QLatin1String("GDTFSpec")) {
            modes.gdtfSpec = attribute.value().toString();
        }
    }
    readChildren(r, [&](QStringView name) {
        if (name != QLatin1String("DMXMode"))
            return false;
        // Each mode is read into a fresh record and then added, so nothing carries over from one
        // mode to the next.
        DmxMode mode;
        readDmxMode(mode);
        modes.modes.append(mode);
        return true;
    });
}

void ModelReader::readDmxMode(DmxMode &mode)
{
    for (const QXmlStreamAttribute &attribute : r.attributes()) {
        const QStringView name = attribute.name();
        // The one attribute that is text, dealt with before the number parsing that the others
        // share.
        if (name == QLatin1String("GDTFMode")) {
            mode.gdtfMode = attribute.value().toString();
            continue;
        }
        // Finding the message also decides whether the attribute is known; an unknown one is left
        // before its value is parsed.
        const char *message = nullptr;
        if (name == QLatin1String("Value"))
            message = "Invalid value given for DmxModeFeatureValue";
        else if (name == QLatin1String("LegacyT6Mode"))
            message = "Invalid value given for DmxMode legacy mode type";
        else if (name == QLatin1String("SegmentCount"))
            message = "Invalid value given for DmxMode legacy segment count";
        else if (name == QLatin1String("PixelsPerSegment"))
            message = "Invalid value given for DmxMode pixels per segment";
        else
            continue;
        const auto value = parseUInt16(attribute.value());
        if (!value) {
            fail(r, tr(message));
            return;
        }
        if (name == QLatin1String("Value"))
            mode.value = uint8_t(*value);
        else if (name == QLatin1String("LegacyT6Mode"))
            mode.legacyMode = uint8_t(*value);
        else
            mode.pixelsPerSegment = uint16_t(*value);
    }
    readChildren(r, [&](QStringView name) {
        if (name != QLatin1String("Channel"))
            return false;
        readDmxChannel(mode);
        // readDmxChannel reads attributes only and leaves the reader on the Channel start tag, so
        // the step to the end tag is made here, and not after an error.
        if (!r.hasError())
            skipToFirstEndTag(r);
        return true;
    });
    // A segment has at least one pixel. This comes after the channels, so that the mode is judged
    // with all of them in place.
    if (mode.isSegmented() && !mode.pixelsPerSegment)
        mode.pixelsPerSegment = 1;
}

void ModelReader::readDmxChannel(DmxMode &mode)
{
    // Repeat and Layer are collected first and used after the loop, because attributes may come in
    // any order.
    DmxChannel channel;
    bool repeated = false;
    uint8_t layer = 0;
    for (const QXmlStreamAttribute &attribute : r.attributes()) {
        const QStringView name = attribute.name();
        if (name == QLatin1String("Name")) {
            // An empty name is refused, while a channel without the attribute is let through.
            if (attribute.value().isEmpty()) {
                fail(r, tr("Invalid value given for DmxChannelName"));
                return;
            }
            channel.name = attribute.value().toString();
        } else if (name == QLatin1String("BitDepth")) {
            const auto depth = parseUInt16(attribute.value());
            // An optional without a value equals no number, so text that cannot be read ends in
            // the same error as a depth of 12. Without the attribute the record keeps its initial
            // depth.
            if (depth == 8u) {
                channel.bitDepth = DmxChannel::BitDepth_8;
            } else if (depth == 16u) {
                channel.bitDepth = DmxChannel::BitDepth_16;
            } else {
                fail(r, tr("Invalid value given for DmxChannelBitDepth"));
                return;
            }
        } else if (name == QLatin1String("Repeat")) {
            // Only the exact text "Yes" counts as a repeat.
            repeated = attribute.value() == QLatin1String("Yes");
        } else if (name == QLatin1String("Layer")) {
            const auto value = parseUInt16(attribute.value());
            if (!value) {
                fail(r, tr("Invalid value for DmxChannel Layer"));
                return;
            }
            layer = uint8_t(*value);
        }
    }
    // A repeated channel goes to the list of its layer, by default layer 0. Other channels go to
    // the common list, and a Layer given for them has no effect.
    if (repeated)
        mode.addLayerChannel(layer, channel);
    else
        mode.channels.append(channel);
}

} // namespace

void prepare(QXmlStreamReader &reader)
{
    // With namespaces on, name() gives the local name without a prefix, which is what all the
    // comparisons here are made with.
    reader.setNamespaceProcessing(true);
    // External entities are never fetched by this reader; internal ones stay small.
    reader.setEntityExpansionLimit(4096);
}

QXmlStreamReader::TokenType readNext(QXmlStreamReader &reader)
{
    const QXmlStreamReader::TokenType token = reader.readNext();
    // Either sign is enough to refuse the file; a document type without entities passes. Such a
    // declaration stands before the root element, so the loops inside the elements can call the
    // reader directly.
    if (token == QXmlStreamReader::DTD
        && (!reader.entityDeclarations().isEmpty() || reader.text().contains(QLatin1String("<!ENTITY")))) {
        reader.raiseError(tr("Entity declarations are not allowed in library files"));
    }
    // After a refusal this is still the DTD token read above, so a caller has to look at the
    // reader's error and not at the token alone.
    return token;
}

// Counts the nesting instead of recursing, so that a deeply nested document cannot
// exhaust the stack.
void skipUnknownElement(QXmlStreamReader &reader)
{
    // Starts at 1 for the element whose start tag is current. With one child inside, the count
    // goes to 2, back to 1 at the child's end tag and to 0 at the element's own, which is where
    // the reader stays.
    uint64_t depth = 1;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement())
            ++depth;
        else if (reader.isEndElement() && --depth == 0)
            break;
    }
}

// Reads the three ids that name a fixture type from the current start tag, without moving the
// reader. It returns false without raising an error, so that each caller can say which element was
// at fault.
bool readModelIds(QXmlStreamReader &reader, FixtureTypeKey &key)
{
    std::optional<uint64_t> ids[3];
    static const char *const names[3] = {"ManufacturerId", "SeriesId", "ProductId"};
    for (const QXmlStreamAttribute &attribute : reader.attributes()) {
        for (int i = 0; i < 3; ++i) {
            if (attribute.name() != QLatin1String(names[i]))
                continue;
            ids[i] = parseUInt16(attribute.value());
            // A number that cannot be read fails at once, and the key keeps its old value, as it
            // does in the check below.
            if (!ids[i])
                return false;
        }
    }
    for (const auto &id : ids) {
        // All three ids are required, and 0xFFFF counts as not given; 0 is accepted.
        if (!id || *id == 0xFFFF)
            return false;
    }
    key = FixtureTypeKey{uint16_t(*ids[0]), uint16_t(*ids[1]), uint16_t(*ids[2]), 0};
    return true;
}

void readManufacturers(QXmlStreamReader &reader, std::map<uint16_t, Manufacturer> &manufacturers)
{
    // The caller must already have moved to the Manufacturers start tag; readChildren takes it
    // from there.
    PYLON_ASSERT(reader.isStartElement() && reader.name() == QLatin1String("Manufacturers"));
    readChildren(reader, [&](QStringView name) {
        if (name != QLatin1String("Manufacturer"))
            return false;
        std::optional<uint64_t> id;
        for (const QXmlStreamAttribute &attribute : reader.attributes()) {
            if (attribute.name() == QLatin1String("ManufacturerId")) {
                id = parseUInt16(attribute.value());
                if (!id) {
                    fail(reader, tr("Invalid value given for ManufacturerId"));
                    return true;
                }
            }
        }
        // Only the presence of the id is tested. Names are optional and stay empty when they are
        // not in the file.
        if (!id) {
            fail(reader, tr("ManufacturerId attribute not found in Manufacturer element"));
            return true;
        }
        Manufacturer manufacturer;
        manufacturer.id = uint16_t(*id);
        readChildren(reader, [&](QStringView child) {
            if (child == QLatin1String("ManufacturerShortName"))
                manufacturer.shortName = readText(reader);
            else if (child == QLatin1String("ManufacturerLongName"))
                manufacturer.longName = readText(reader);
            else
                return false;
            return true;
        });
        // An entry whose children failed is kept out of the map. A later entry with the same id
        // replaces the earlier one, also across calls with the same map.
        if (!reader.hasError())
            manufacturers[manufacturer.id] = manufacturer;
        return true;
    });
}

// Returns nothing: success shows in the reader's hasError. After an error the template may be
// partly filled, and aliases are added to the caller's list without clearing it.
void readModel(QXmlStreamReader &reader, FixtureTemplate &fixtureTemplate,
               QVector<FixtureTypeKey> &aliases)
{
    ModelReader(reader, fixtureTemplate, aliases).read();
}

} // namespace DeviceTypeReader
