/*
 * Loads fixture libraries from real folders and checks which types, manufacturers, aliases and
 * errors result. LibraryTree builds a temporary folder from data files and generated documents;
 * load takes manufacturers from top-level files and types from the whole tree, so a manufacturer
 * has to be known before types can be expected. A library lives on between loads: a later load can
 * add, replace or remove types, while manufacturers, aliases and series read earlier stay. The
 * last tests add templates that came with a show and follow the one-to-one flag that the open show
 * puts on them.
 */
#include "qt_test_printers.h"
#include "device_type_test_support.h"

#include "fixture_library/fixture_library.h"
#include "fixture_library/show_template_stores.h"
#include "support/namespace_declarations.h"

#include "support/hang_deadline.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextCodec>
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

using namespace DeviceTypeTest;

namespace {

// A valid model file for the given key, with a checksum that matches.
QByteArray modelFile(FixtureTypeKey key, const QString &name, const QByteArray &extra = QByteArray(),
                     const QString &series = QStringLiteral("Series"))
{
    // The checksum comes from a template filled with the same key and names as the text below.
    // extra is not part of it, so it may hold just content that leaves the checksum unchanged,
    // such as aliases or unknown elements. Names go into the XML unescaped and must not contain
    // markup characters.
    FixtureTemplate t;
    t.typeKey = key;
    t.name = t.shortName = name;
    t.seriesName = series;
    return "<?xml version=\"1.0\"?>\n<T6Model xmlns=\"fixtures.kel-wall.local\" ManufacturerId=\""
        + QByteArray::number(key.manufacturerId) + "\" SeriesId=\"" + QByteArray::number(key.seriesId)
        + "\" ProductId=\"" + QByteArray::number(key.productId) + "\"><Name>" + name.toUtf8()
        + "</Name><SeriesName>" + series.toUtf8() + "</SeriesName><Checksum>" + t.checksum().toLatin1()
        + "</Checksum>" + extra + "</T6Model>\n";
}

// A temporary folder that a test fills as a library. Paths are relative to its root, and the
// folder is deleted together with the object, so it must live as long as loads from it are
// expected to work.
class LibraryTree
{
public:
    // EXPECT is used because the ASSERT macros return from the function, which a constructor does
    // not allow.
    LibraryTree() { EXPECT_TRUE(m_dir.isValid()); }

    QString path(const QString &relative = QString()) const
    {
        return relative.isEmpty() ? m_dir.path() : m_dir.filePath(relative);
    }
    void write(const QString &relative, const QByteArray &content) const
    {
        const QString target = path(relative);
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile file(target);
        // A failed ASSERT leaves write() but not the calling test, which goes on without the file.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << target.toStdString();
        file.write(content);
    }
    // dataFile returns an empty array for a name it cannot open, so a wrong dataName writes an
    // empty file here instead of failing.
    void copy(const QString &dataName, const QString &relative) const { write(relative, dataFile(dataName)); }
    void remove(const QString &relative) const { QFile::remove(path(relative)); }

private:
    QTemporaryDir m_dir;
};

// These must agree with the keys inside the data files, which carry the first five. kRing is used
// for a generated free-pixel file.
const FixtureTypeKey kPanel{1, 10, 1, 0};
const FixtureTypeKey kStrip{1, 20, 1, 0};
const FixtureTypeKey kHalo{2, 1, 1, 0};
const FixtureTypeKey kCube{2, 2, 1, 0};
const FixtureTypeKey kBar{2, 3, 7, 0};
const FixtureTypeKey kRing{2, 4, 1, 0};

TEST(FixtureLibraryLoad, FolderTreeWithErrorList)
{
    LibraryTree tree;
    tree.copy(QStringLiteral("manufacturers.xml"), QStringLiteral("manufacturers.xml"));
    tree.copy(QStringLiteral("panel_layers.xml"), QStringLiteral("panel_layers.xml"));
    // The capital letters in name and extension are deliberate: kStrip comes from this file and
    // has to be among the loaded keys.
    tree.copy(QStringLiteral("flex_run.xml"), QStringLiteral("Flex_Run.XML"));
    tree.copy(QStringLiteral("dmx_modes.xml"), QStringLiteral("bars/dmx_modes.xml"));
    tree.copy(QStringLiteral("free_pixel.xml"), QStringLiteral("rings/free_pixel.xml"));
    tree.copy(QStringLiteral("modular.xml"), QStringLiteral("rings/deeper/modular.xml"));
    tree.write(QStringLiteral("notes.txt"), "not a library file");
    // Broken content makes a wrong read visible: if hidden files were read, this one would add an
    // error to the list below.
    tree.write(QStringLiteral(".hidden.xml"), "<broken");
    tree.write(QStringLiteral("a_broken.xml"), "<Manufacturers><Manufacturer></Manufacturers>");
    // The name changes while the checksum stays, so the two no longer agree. The new product
    // number gives the file a key of its own, so that accepting it would show up as an extra type
    // beside kPanel.
    QByteArray tampered = dataFile(QStringLiteral("panel_layers.xml"));
    tampered.replace("<Name>Tile 500</Name>", "<Name>Tile 501</Name>");
    tampered.replace("ProductId=\"1\"", "ProductId=\"2\"");
    tree.write(QStringLiteral("rings/Tampered.xml"), tampered);
    // A well-formed file without a model is passed over without an error.
    tree.write(QStringLiteral("rings/no_model.xml"), "<?xml version=\"1.0\"?><Other/>");
    tree.write(QStringLiteral("bars/bad_feature.xml"),
               modelFile({2, 3, 99, 0}, QStringLiteral("Bad"),
                         "<ConfigurationOptions><Feature FeatureName=\"F\" FeatureId=\"1\" "
                         "FeatureType=\"Range\"/></ConfigurationOptions>"));

    FixtureLibrary library;
    QStringList errors;
    ASSERT_TRUE(library.load(tree.path(), errors));
    // Errors name the file without its folder. They follow the reading order: the top folder
    // first, then bars, then rings.
    EXPECT_EQ(errors, (QStringList{
                          QStringLiteral("a_broken.xml: Opening and ending tag mismatch."),
                          QStringLiteral("bad_feature.xml: Missing one or more sub-elements from Feature"),
                          QStringLiteral("Tampered.xml: Checksum error"),
                      }));
    // The templates come out ordered by manufacturer, series and product, not by reading order:
    // kBar is read from bars before anything in rings, yet it stands last.
    std::vector<FixtureTypeKey> keys;
    for (const auto &entry : library.templates())
        keys.push_back(entry.first);
    EXPECT_EQ(keys, (std::vector<FixtureTypeKey>{kPanel, kStrip, kHalo, kCube, kBar}));

    EXPECT_EQ(library.manufacturerName(1), QStringLiteral("Aurora Panels Ltd"));
    EXPECT_EQ(library.manufacturerShortName(2), QStringLiteral("Lumen"));
    EXPECT_TRUE(library.manufacturerName(3).isEmpty());
    EXPECT_EQ(library.templateName(kCube), QStringLiteral("Cube Module"));
    EXPECT_EQ(library.seriesName(1, 10), QStringLiteral("Tile"));
    // Lookups of an unknown series, or of a known series number under an unknown manufacturer,
    // give an empty name.
    EXPECT_TRUE(library.seriesName(1, 11).isEmpty());
    EXPECT_TRUE(library.seriesName(9, 10).isEmpty());
    EXPECT_TRUE(library.series().at(2).at(3).products.test(7));
    EXPECT_FALSE(library.series().at(2).at(3).products.test(99)) << "a failed file adds no product";

    // resolveAlias rewrites the key it is given and reports whether it did. A caller that may hold
    // an alias must resolve it before findTemplate, which looks up the key as it stands.
    FixtureTypeKey alias{2, 3, 9, 0};
    EXPECT_TRUE(library.resolveAlias(alias));
    EXPECT_EQ(alias, kBar);
    EXPECT_EQ(library.findTemplate(FixtureTypeKey{2, 3, 9, 0}), nullptr) << "find does not consult aliases";
    FixtureTypeKey plain = kBar;
    EXPECT_FALSE(library.resolveAlias(plain));
    EXPECT_EQ(plain, kBar);
}

TEST(FixtureLibraryLoad, HandWrittenFixtureFolder)
{
    // The fixture folder itself is a library: five good types and the broken files.
    FixtureLibrary library;
    // Errors in single files do not make the load fail. The lists below cover the whole data
    // folder, so a library file added there, good or broken, has to be entered here too.
    QStringList errors;
    ASSERT_TRUE(library.load(dataDir(), errors));
    EXPECT_EQ(errors, (QStringList{
                          QStringLiteral("broken_absurd_count.xml: Invalid value given for HorizontalModulesPerPanel"),
                          QStringLiteral("broken_absurd_size.xml: Checksum error"),
                          QStringLiteral("broken_alias.xml: Error parsing Alias from T6Model element"),
                          QStringLiteral("broken_external_entity.xml: Entity declarations are not allowed in library files"),
                          QStringLiteral("broken_feature.xml: Invalid value given for EncodeBytes - 4 byte range is "
                                         "the maximum supported"),
                          QStringLiteral("broken_not_well_formed.xml: Premature end of document."),
                          QStringLiteral("broken_tampered.xml: Checksum error"),
                      }));
    EXPECT_EQ(library.templates().size(), 5u);
    EXPECT_EQ(library.series().at(2).count(9), 0u) << "no broken file adds a series";
}

TEST(FixtureLibraryLoad, ManufacturersOfEarlierLoadsCount)
{
    LibraryTree installed;
    LibraryTree user;
    user.copy(QStringLiteral("flex_run.xml"), QStringLiteral("flex_run.xml"));
    FixtureLibrary library;
    QStringList errors;
    // The type file itself is good, but with no manufacturer known the load fails and adds no
    // type. A folder that does not exist fails as well.
    EXPECT_FALSE(library.load(user.path(), errors)) << "no manufacturer known yet";
    EXPECT_TRUE(library.templates().empty());
    EXPECT_FALSE(library.load(user.path(QStringLiteral("missing")), errors));

    installed.copy(QStringLiteral("manufacturers.xml"), QStringLiteral("manufacturers.xml"));
    // A manufacturers element in a subfolder is never read.
    user.write(QStringLiteral("sub/more.xml"),
               "<Manufacturers xmlns=\"fixtures.kel-wall.local\"><Manufacturer ManufacturerId=\"7\">"
               "<ManufacturerLongName>Seven</ManufacturerLongName></Manufacturer></Manufacturers>");
    // The order matters: the installed folder brings the manufacturers, and the user folder, which
    // has none at its top level, can then load with them.
    ASSERT_TRUE(library.load(installed.path(), errors));
    ASSERT_TRUE(library.load(user.path(), errors));
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_NE(library.findTemplate(kStrip), nullptr);
    EXPECT_TRUE(library.manufacturerName(7).isEmpty());
}

TEST(FixtureLibraryLoad, BrokenManufacturerFileKeepsWhatWasReadAndIsReportedOnce)
{
    LibraryTree tree;
    // The first manufacturer is complete before the error and stays. The second breaks off inside
    // its name and is not added.
    tree.write(QStringLiteral("makers.xml"),
               "<Manufacturers xmlns=\"fixtures.kel-wall.local\">"
               "<Manufacturer ManufacturerId=\"1\"><ManufacturerLongName>One</ManufacturerLongName></Manufacturer>"
               "<Manufacturer ManufacturerId=\"2\"><ManufacturerLongName>Two</Manufacturer>");
    // This file is well formed, so the foreign namespace makes it count for nothing without being
    // an error.
    tree.write(QStringLiteral("other.xml"),
               "<Manufacturers xmlns=\"elsewhere.example\"><Manufacturer ManufacturerId=\"3\"/></Manufacturers>");
    FixtureLibrary library;
    QStringList errors;
    ASSERT_TRUE(library.load(tree.path(), errors));
    EXPECT_EQ(library.manufacturerName(1), QStringLiteral("One"));
    EXPECT_TRUE(library.manufacturers().count(2) == 0);
    EXPECT_TRUE(library.manufacturers().count(3) == 0) << "only the library namespace counts";
    // A top-level file is looked at for manufacturers and again for models, yet its error must
    // appear once.
    EXPECT_EQ(errors, QStringList{QStringLiteral("makers.xml: Opening and ending tag mismatch.")});
}

// A document type that declares one entity of 4000 letters, named 300000 times in the text:
// each reference within the reader's expansion limit, all of them together GBs of text.
QByteArray withEntityReferences(QByteArray document, const QByteArray &root, const QByteArray &element)
{
    // The declaration goes after the first line break, because a document type has to follow the
    // XML declaration. The document must therefore have that declaration on a line of its own.
    document.insert(document.indexOf('\n') + 1,
                    "<!DOCTYPE " + root + " [<!ENTITY e \"" + QByteArray(4000, 'e') + "\">]>\n");
    // Points just past the opening tag: for Name, the four letters plus two brackets. The tag must
    // be written without attributes to be found. The references take 3 x 300000 = 900,000 bytes,
    // so the file stays below the 4 MB limit and is refused for its declaration, not its size.
    const int open = document.indexOf("<" + element + ">") + element.size() + 2;
    document.replace(open, document.indexOf("</" + element + ">") - open, QByteArray("&e;").repeated(300000));
    return document;
}

// Such a model file, or manufacturer file, in the library ended the program at every start;
// it is refused at its declaration and named, and the rest of the folder loads. A document
// type without entities is read as before.
TEST(FixtureLibraryLoad, FilesThatDeclareEntitiesAreRefusedByName)
{
    LibraryTree tree;
    tree.copy(QStringLiteral("manufacturers.xml"), QStringLiteral("manufacturers.xml"));
    tree.copy(QStringLiteral("panel_layers.xml"), QStringLiteral("panel_layers.xml"));
    tree.write(QStringLiteral("strip.xml"), withEntityReferences(modelFile(kStrip, QStringLiteral("Strip")), "T6Model", "Name"));
    tree.write(QStringLiteral("makers.xml"),
               withEntityReferences("<?xml version=\"1.0\"?>\n<Manufacturers xmlns=\"fixtures.kel-wall.local\">"
                                    "<Manufacturer ManufacturerId=\"9\"><ManufacturerLongName>Nine"
                                    "</ManufacturerLongName></Manufacturer></Manufacturers>\n",
                                    "Manufacturers", "ManufacturerLongName"));
    // A document type with a name and no declarations inside must not be caught by the entity
    // rule.
    QByteArray plainDoctype = modelFile(kHalo, QStringLiteral("Halo"));
    plainDoctype.insert(plainDoctype.indexOf('\n') + 1, "<!DOCTYPE T6Model>\n");
    tree.write(QStringLiteral("halo.xml"), plainDoctype);

    FixtureLibrary library;
    QStringList errors;
    ASSERT_TRUE(library.load(tree.path(), errors));
    const QString reason = QStringLiteral(": Entity declarations are not allowed in library files");
    // Both files lie at the top level, so their errors come in name order, whatever order they
    // were written in.
    EXPECT_EQ(errors, (QStringList{QStringLiteral("makers.xml") + reason, QStringLiteral("strip.xml") + reason}));
    EXPECT_EQ(library.findTemplate(kStrip), nullptr);
    EXPECT_NE(library.findTemplate(kPanel), nullptr);
    EXPECT_EQ(library.templateName(kHalo), QStringLiteral("Halo"));
    EXPECT_EQ(library.manufacturers().count(9), 0u);
    EXPECT_EQ(library.manufacturerName(1), QStringLiteral("Aurora Panels Ltd"));
}

// An element <name a0="0" a1="1" ... /> of `count` attributes.
QByteArray elementWithAttributes(const char *name, int count)
{
    // The numbers keep the attribute names apart, since an element that repeats a name is not well
    // formed.
    QByteArray tag = QByteArray("<") + name;
    for (int i = 0; i < count; ++i)
        tag += " a" + QByteArray::number(i) + "=\"" + QByteArray::number(i) + "\"";
    return tag + "/>";
}

// A valid ring of `pixels` free pixels, placed the same in both pixel sets: four attributes
// a pixel.
QByteArray freePixelModelFile(FixtureTypeKey key, const QString &name, int pixels)
{
    // The file states no pixel counts, so the checksum relies on the reader arriving at one column
    // with a row for each pixel. The positions are not put into t, so the checksum must not depend
    // on them.
    FixtureTemplate t;
    t.typeKey = key;
    t.name = t.shortName = name;
    t.seriesName = QStringLiteral("Series");
    FixtureTemplate::Layer layer;
    // The cast limits pixels to 65535; a larger number would wrap and give a checksum for the
    // wrong count.
    layer.verticalPixels = uint16_t(pixels);
    layer.horizontalPixels = 1;
    layer.horizontalPixelPitch = layer.verticalPixelPitch = 25;
    t.layers.append(layer);
    QByteArray set;
    // Fills rows of 128, so pixel 130 lands at x 2, y 1 and no position repeats. 16384 pixels make
    // a full 128 by 128 square.
    for (int i = 0; i < pixels; ++i)
        set += "<pixel x=\"" + QByteArray::number(i % 128) + "\" y=\"" + QByteArray::number(i / 128) + "\"/>";
    return "<?xml version=\"1.0\"?>\n<T6Model xmlns=\"fixtures.kel-wall.local\" ManufacturerId=\""
        + QByteArray::number(key.manufacturerId) + "\" SeriesId=\"" + QByteArray::number(key.seriesId)
        + "\" ProductId=\"" + QByteArray::number(key.productId) + "\"><Name>" + name.toUtf8()
        + "</Name><SeriesName>Series</SeriesName><Checksum>" + t.checksum().toLatin1()
        + "</Checksum><PhysicalProperties><Layer><Dimensions><HorizontalPixelPitch>25</HorizontalPixelPitch>"
          "<VerticalPixelPitch>25</VerticalPixelPitch></Dimensions><Shape>FreePixel</Shape><RealWorldPixels>"
        + set + "</RealWorldPixels><OneToOnePixels>" + set
        + "</OneToOnePixels></Layer></PhysicalProperties></T6Model>\n";
}

// One refused file: its name, its bytes, and the reason expected after the name and a colon in the
// error list.
struct HostileFileCase
{
    const char *file;
    QByteArray content;
    const char *reason;
};

// `elements` elements, each with the attribute "a" under each of `prefixes` prefixes and none,
// inside one that declares the prefixes with URIs of `length` characters that differ only in
// their last two.
QByteArray longUrisSharedByEveryElement(int prefixes, int length, int elements)
{
    // Each URI is length - 2 letters and a two-digit number, so prefix 3 ends in 03. This holds
    // for up to 100 prefixes; more would need a third digit and make the URI longer than asked.
    QByteArray open = "<Notes";
    QByteArray element = "<e";
    for (int p = 0; p < prefixes; ++p) {
        const QByteArray number = QByteArray::number(p).rightJustified(2, '0');
        open += " xmlns:p" + QByteArray::number(p) + "=\"" + QByteArray(length - 2, 'u') + number + "\"";
        element += " p" + QByteArray::number(p) + ":a=\"\"";
    }
    return open + ">" + (element + " a=\"\"/>").repeated(elements) + "</Notes>";
}

// The XML reader compares every attribute of an element with those before it, before the
// library sees the element, and looks every element's namespace up through the declarations in
// scope: files that would cost seconds that way, or by their size alone, are refused by name
// before the reader reads a character of them (its count stays that of the good files), and the
// rest of the folder loads. An element at the rule, declarations in scope at the bound and a
// free-pixel type of 16,384 pixels (65,536 attributes, each pixel cheap to read) still load.
TEST(FixtureLibraryLoad, FilesBeyondTheBudgetAreRefusedBeforeTheyAreRead)
{
    // Each element stays one below the limit of 4096, so just the total can refuse the file: four
    // would carry 16,380 attributes, five carry 20,475, which is above 16,384.
    QByteArray manyWide;
    for (int i = 0; i < 5; ++i)
        manyWide += elementWithAttributes("Notes", 4095);
    // An attribute list can give elements attributes that their tags do not show, so counting the
    // tags would miss them.
    QByteArray attributeDefaults = modelFile(kHalo, QStringLiteral("Halo"));
    attributeDefaults.insert(attributeDefaults.indexOf('\n') + 1,
                             "<!DOCTYPE T6Model [<!ATTLIST Notes a CDATA \"1\" b CDATA \"2\">]>\n");
    // The declaration has to name the encoding the text is converted to further down. In UTF-16
    // these characters take two bytes apiece, so the attributes must be counted in decoded text,
    // not in raw bytes.
    const QByteArray utf16 = modelFile(kCube, QStringLiteral("Cube"), elementWithAttributes("Notes", 4097))
                                 .replace("<?xml version=\"1.0\"?>", "<?xml version=\"1.0\" encoding=\"UTF-16\"?>");
    // The names start with letters in ascending order because the expected errors are built in
    // array order, while the load reports files in name order. The namespace cases count the
    // root's own default declaration: two levels of 8 make 16, and the root makes 17, one past the
    // bound. The last case has 15 x 135,000 characters of URIs and about 1.7 MB of elements, so it
    // stays below 4 MB and is refused for its URIs.
    const HostileFileCase cases[] = {
        {"a_wide.xml", modelFile(kStrip, QStringLiteral("Strip"), elementWithAttributes("Notes", 4097)),
         "An element carries more than 4096 attributes"},
        {"b_many_wide.xml", modelFile(kHalo, QStringLiteral("Halo"), manyWide),
         "Library files may not carry more than 16384 attributes"},
        {"c_makers.xml",
         "<Manufacturers xmlns=\"fixtures.kel-wall.local\"><Manufacturer ManufacturerId=\"9\">"
             + elementWithAttributes("ManufacturerLongName", 4097) + "</Manufacturer></Manufacturers>",
         "An element carries more than 4096 attributes"},
        {"d_defaults.xml", attributeDefaults, "Attribute-list declarations are not allowed in library files"},
        {"e_long_name.xml", modelFile(kCube, QString(5 << 20, QLatin1Char('n'))),
         "Library files may not be larger than 4 MB"},
        {"f_utf16.xml", QTextCodec::codecForName("UTF-16")->fromUnicode(QString::fromLatin1(utf16)),
         "An element carries more than 4096 attributes"},
        // 1 min 49 s at start-up: 4,000 declarations on each of 4 nested elements, then about
        // a million elements below them.
        {"g_namespaces.xml",
         modelFile(kStrip, QStringLiteral("Strip"), KelTest::nestedDeclarations(4, 4000, QByteArray("<a/>").repeated(100000))),
         "Library files may not have more than 16 namespace declarations in scope"},
        {"h_namespaces_past_the_bound.xml", modelFile(kHalo, QStringLiteral("Halo"), KelTest::nestedDeclarations(2, 8, "<a/>")),
         "Library files may not have more than 16 namespace declarations in scope"},
        {"i_makers_namespaces.xml",
         "<Manufacturers xmlns=\"fixtures.kel-wall.local\">" + KelTest::nestedDeclarations(4, 4, "<a/>") + "</Manufacturers>",
         "Library files may not have more than 16 namespace declarations in scope"},
        // 37-45 s at start-up: the reader compares the URIs of every two attributes sharing a
        // local name, and these differ only in their last two of 135,000 characters.
        {"j_long_uris.xml", modelFile(kCube, QStringLiteral("Cube"), longUrisSharedByEveryElement(15, 135000, 13000)),
         "Library files may not declare a namespace URI of more than 256 characters"},
    };

    LibraryTree tree;
    tree.copy(QStringLiteral("manufacturers.xml"), QStringLiteral("manufacturers.xml"));
    tree.copy(QStringLiteral("panel_layers.xml"), QStringLiteral("panel_layers.xml"));
    // Everything here sits exactly at a limit: 4096 attributes on one element, 3 x 5 or 1 x 15
    // declarations plus the root's own for 16 in scope, and URIs of 256 characters. Tightening a
    // rule by one makes this file fail.
    tree.write(QStringLiteral("sub/at_the_rule.xml"),
               modelFile(kBar, QStringLiteral("Bar"),
                         elementWithAttributes("Notes", 4096) + KelTest::nestedDeclarations(3, 5, "<a/>")
                             + KelTest::nestedDeclarations(1, 15, "<a/>") + longUrisSharedByEveryElement(15, 256, 10)));
    // 16,384 pixels in two sets with two attributes each make the 65,536 attributes, four times
    // the general total, so pixels must not be counted against it.
    tree.write(QStringLiteral("sub/ring.xml"), freePixelModelFile(kRing, QStringLiteral("Ring"), 16384));
    // Loads the good files alone first, to learn how many characters the XML reader takes for
    // them.
    FixtureLibrary goodFilesOnly;
    QStringList errors;
    ASSERT_TRUE(goodFilesOnly.load(tree.path(), errors));
    ASSERT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();

    QStringList expected;
    for (const HostileFileCase &c : cases) {
        // Each file goes in twice. The top-level copy is looked at for manufacturers and for
        // models, the one in sub for models, so both ways into the reader are covered.
        tree.write(QStringLiteral("sub/") + c.file, c.content);
        tree.write(c.file, c.content);
        expected << QString::fromLatin1(c.file) + QStringLiteral(": ") + QString::fromLatin1(c.reason);
    }
    // Top-level files are reported before those in sub, in the same name order, so the list simply
    // repeats. A top-level file still appears once.
    expected = expected + expected;
    FixtureLibrary library;
    ASSERT_TRUE(library.load(tree.path(), errors));
    EXPECT_EQ(errors, expected);
    // Equal counts prove that the twenty refused files added no characters; a refusal after the
    // reader had started would raise the number.
    EXPECT_EQ(library.xmlCharactersRead(), goodFilesOnly.xmlCharactersRead());
    EXPECT_EQ(library.templateName(kBar), QStringLiteral("Bar"));
    const FixtureTemplate *ring = library.findTemplate(kRing);
    ASSERT_NE(ring, nullptr);
    // The row count is worked out from the pixel list, since the file does not state it.
    EXPECT_EQ(ring->layers[0].verticalPixels, 16384);
    EXPECT_EQ(ring->layers[0].freePixels.realWorldPixels.pixels.size(), 16384);
    EXPECT_NE(library.findTemplate(kPanel), nullptr);
    // The refused model files use just these three keys, and no good file in the tree does, so
    // finding one would mean that a refused file was loaded.
    for (const FixtureTypeKey &refused : {kStrip, kHalo, kCube})
        EXPECT_EQ(library.findTemplate(refused), nullptr);
    EXPECT_EQ(library.manufacturers().count(9), 0u);
}

TEST(FixtureLibraryLoad, LaterFilesSubfoldersAndUserFolderWin)
{
    LibraryTree installed;
    installed.copy(QStringLiteral("manufacturers.xml"), QStringLiteral("manufacturers.xml"));
    installed.write(QStringLiteral("a.xml"), modelFile(kPanel, QStringLiteral("From a")));
    // The capital B tells the two orders apart: by character code B.xml would come before a.xml,
    // and From a would win.
    installed.write(QStringLiteral("B.xml"), modelFile(kPanel, QStringLiteral("From B")));
    installed.write(QStringLiteral("c.xml"), modelFile(kStrip, QStringLiteral("Parent")));
    // The folder name sorts before c.xml, so the child can win only if files are read before
    // subfolders, not if both are sorted together.
    installed.write(QStringLiteral("0sub/c.xml"), modelFile(kStrip, QStringLiteral("Child")));
    FixtureLibrary library;
    QStringList errors;
    ASSERT_TRUE(library.load(installed.path(), errors));
    EXPECT_EQ(library.templateName(kPanel), QStringLiteral("From B")) << "later name ignoring case";
    EXPECT_EQ(library.templateName(kStrip), QStringLiteral("Child")) << "subfolders come after files";

    LibraryTree user;
    user.write(QStringLiteral("mine.xml"), modelFile(kPanel, QStringLiteral("User panel")));
    // The address is kept to show that a second read changes the stored template and does not
    // replace it, so pointers held elsewhere stay usable across such a load.
    const FixtureTemplate *before = library.findTemplate(kPanel);
    ASSERT_TRUE(library.load(user.path(), errors));
    EXPECT_EQ(library.templateName(kPanel), QStringLiteral("User panel"));
    EXPECT_EQ(library.findTemplate(kPanel), before) << "re-read keys are assigned in place";

    // Removing the user file and reloading the user folder removes the type, even though
    // the installed folder provides it; it comes back with the installed folder.
    user.remove(QStringLiteral("mine.xml"));
    ASSERT_TRUE(library.load(user.path(), errors));
    EXPECT_EQ(library.findTemplate(kPanel), nullptr);
    // Types come back only by loading the folder that has them; a caller that reloads the user
    // folder must expect this gap.
    ASSERT_TRUE(library.load(installed.path(), errors));
    EXPECT_EQ(library.templateName(kPanel), QStringLiteral("From B"));
    EXPECT_TRUE(errors.isEmpty());
}

TEST(FixtureLibraryLoad, ReloadKeepsAliasesAndSeriesOfRemovedTypes)
{
    LibraryTree tree;
    tree.copy(QStringLiteral("manufacturers.xml"), QStringLiteral("manufacturers.xml"));
    tree.copy(QStringLiteral("dmx_modes.xml"), QStringLiteral("bar.xml"));
    // The zz puts this file after bar.xml. It claims product 9, which the bar file also lists as
    // an alias, while product 8 stays with the bar.
    tree.write(QStringLiteral("zz_alias.xml"),
               modelFile({2, 3, 1, 0}, QStringLiteral("Other"), "<Alias ManufacturerId=\"2\" SeriesId=\"3\" ProductId=\"9\"/>"));
    FixtureLibrary library;
    QStringList errors;
    ASSERT_TRUE(library.load(tree.path(), errors));
    FixtureTypeKey alias{2, 3, 9, 0};
    ASSERT_TRUE(library.resolveAlias(alias));
    EXPECT_EQ(alias, (FixtureTypeKey{2, 3, 1, 0})) << "the file read last defines the alias";
    // The generated file calls the same series Series, so the name also shows which file was read
    // first.
    EXPECT_EQ(library.seriesName(2, 3), QStringLiteral("Bar")) << "the series keeps its first name";

    tree.remove(QStringLiteral("bar.xml"));
    ASSERT_TRUE(library.load(tree.path(), errors));
    EXPECT_EQ(library.findTemplate(kBar), nullptr);
    // The alias outlives its type: resolving succeeds, but the key it gives has no template. A
    // true result from resolveAlias therefore does not promise one, and the pointer from
    // findTemplate still needs a null check.
    FixtureTypeKey stale{2, 3, 8, 0};
    ASSERT_TRUE(library.resolveAlias(stale));
    EXPECT_EQ(library.findTemplate(stale), nullptr);
    // The product mark stays set after the type has gone, so it cannot be used to tell whether a
    // template is loaded.
    EXPECT_TRUE(library.series().at(2).at(3).products.test(7));
}

TEST(FixtureLibraryLoad, ModelFileWithManufacturersAndAliasOfAnotherType)
{
    // One top-level file holds both the manufacturers and a model: the manufacturer pass
    // reads the former, the template pass the latter. The model names the other type's
    // key as its alias, so that key is both a template key and an alias.
    LibraryTree tree;
    QByteArray combined = modelFile({3, 1, 2, 0}, QStringLiteral("Replacement"),
                                    "<Alias ManufacturerId=\"3\" SeriesId=\"1\" ProductId=\"1\"/>");
    // An XML declaration may stand only at the very start of a document, so it is taken off before
    // the model is placed inside the Library element.
    combined.replace("<?xml version=\"1.0\"?>\n", QByteArray());
    tree.write(QStringLiteral("all_in_one.xml"),
               "<?xml version=\"1.0\"?>\n<Library xmlns=\"fixtures.kel-wall.local\">"
               "<Manufacturers><Manufacturer ManufacturerId=\"3\"><ManufacturerShortName>Tri</ManufacturerShortName>"
               "<ManufacturerLongName>Tri Panels</ManufacturerLongName></Manufacturer></Manufacturers>"
                   + combined + "</Library>\n");
    tree.write(QStringLiteral("original.xml"), modelFile({3, 1, 1, 0}, QStringLiteral("Original")));

    FixtureLibrary library;
    QStringList errors;
    ASSERT_TRUE(library.load(tree.path(), errors));
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(library.manufacturerName(3), QStringLiteral("Tri Panels"));
    EXPECT_EQ(library.templateName({3, 1, 2, 0}), QStringLiteral("Replacement"));
    EXPECT_EQ(library.templateName({3, 1, 1, 0}), QStringLiteral("Original"));
    // The key names a loaded type and is also an alias. Resolving it first leads to product 2,
    // while templateName above still finds Original under product 1.
    FixtureTypeKey key{3, 1, 1, 0};
    EXPECT_TRUE(library.resolveAlias(key)) << "the alias wins over the type's own key";
    EXPECT_EQ(key, (FixtureTypeKey{3, 1, 2, 0}));
}

TEST(FixtureLibraryLoad, LinkedFolderLoopEnds)
{
    LibraryTree tree;
    tree.copy(QStringLiteral("manufacturers.xml"), QStringLiteral("manufacturers.xml"));
    tree.copy(QStringLiteral("flex_run.xml"), QStringLiteral("sub/flex_run.xml"));
    // The link leads back to the root, so sub/loop/sub/loop could be followed without end. The
    // test depends on load returning at all and on the file beside the link still being read.
    ASSERT_TRUE(QFile::link(tree.path(), tree.path(QStringLiteral("sub/loop"))));
    FixtureLibrary library;
    QStringList errors;
    EXPECT_TRUE(library.load(tree.path(), errors));
    EXPECT_NE(library.findTemplate(kStrip), nullptr);
}

// Links named like library files that lead to FIFOs (a sync tool, a file manager), at the top and
// in a subfolder: the load ends without waiting on them and names each among the errors, while a
// link to a real library file loads as before. Once, the reader blocked in open() for good.
TEST(FixtureLibraryLoad, LinksToFifosArePassedOverAndNamed)
{
    LibraryTree tree;
    tree.copy(QStringLiteral("manufacturers.xml"), QStringLiteral("manufacturers.xml"));
    tree.copy(QStringLiteral("flex_run.xml"), QStringLiteral("elsewhere/flex_run.txt"));
    // The targets lie inside the scanned tree under names that do not end in .xml, so the links
    // are what bring them into the load.
    ASSERT_TRUE(QFile::link(tree.path(QStringLiteral("elsewhere/flex_run.txt")), tree.path(QStringLiteral("linked.xml"))));
    QStringList fifos;
    for (const char *link : {"a_fifo.xml", "sub/b_fifo.xml"}) {
        // The size of the list numbers the FIFOs 0 and 1 as they are added.
        const QString fifo = tree.path(QStringLiteral("elsewhere/%1.fifo").arg(fifos.size()));
        ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(tree.path(QString::fromLatin1(link))).absolutePath()));
        ASSERT_TRUE(QFile::link(fifo, tree.path(QString::fromLatin1(link))));
        fifos << fifo;
    }

    FixtureLibrary library;
    QStringList errors;
    // Runs on its own thread so that a blocked load can be noticed. library and errors are
    // captured by reference and declared before the future, whose destructor waits for the thread,
    // so they outlive it.
    auto loading = std::async(std::launch::async, [&] { return library.load(tree.path(), errors); });
    const bool ended = loading.wait_for(std::chrono::milliseconds(KelTest::kHangDeadlineMs)) == std::future_status::ready;
    // A writer that comes and goes lets a reader blocked in open() see the end of the FIFO.
    while (loading.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
        // With O_NONBLOCK the open returns at once even when nobody is reading, so this loop
        // cannot block in its turn.
        for (const QString &fifo : fifos)
            ::close(::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK));
    }
    // Stands after the loop, because leaving the test earlier would leave the future waiting for a
    // thread that is still blocked.
    ASSERT_TRUE(ended) << "the load waited on a FIFO";
    EXPECT_TRUE(loading.get());
    EXPECT_EQ(errors, (QStringList{
                          QStringLiteral("a_fifo.xml: It is a FIFO, not a file; it was not read"),
                          QStringLiteral("b_fifo.xml: It is a FIFO, not a file; it was not read"),
                      }));
    EXPECT_NE(library.findTemplate(kStrip), nullptr) << "a link to a library file no longer loads";
}

TEST(FixtureLibraryShowTemplates, AddedFlaggedAndRemovedWithTheShow)
{
    LibraryTree tree;
    tree.copy(QStringLiteral("manufacturers.xml"), QStringLiteral("manufacturers.xml"));
    tree.write(QStringLiteral("panel.xml"), modelFile(kPanel, QStringLiteral("Library panel")));
    FixtureLibrary library;
    QStringList errors;
    ASSERT_TRUE(library.load(tree.path(), errors));

    FixtureTemplate fromShow;
    fromShow.typeKey = kPanel;
    fromShow.name = QStringLiteral("Show copy");
    // The low number does not matter for a key the library already has: the call succeeds and the
    // library's own template stays as it was.
    EXPECT_TRUE(library.addShowTemplate(fromShow, 20)) << "a known key needs nothing";
    EXPECT_EQ(library.templateName(kPanel), QStringLiteral("Library panel"));

    fromShow.typeKey = kStrip;
    // For an unknown key the number decides: 41 is refused and leaves nothing behind, 42 is the
    // first that is accepted.
    EXPECT_FALSE(library.addShowTemplate(fromShow, 41));
    EXPECT_EQ(library.findTemplate(kStrip), nullptr);
    EXPECT_TRUE(library.addShowTemplate(fromShow, 42));
    ASSERT_NE(library.findTemplate(kStrip), nullptr);
    EXPECT_TRUE(library.findTemplate(kStrip)->fromShow);

    // Reaches templates from folders and from the show alike.
    library.setTemplatesFlag(true);
    EXPECT_TRUE(library.findTemplate(kPanel)->oneToOne);
    EXPECT_TRUE(library.findTemplate(kStrip)->oneToOne);

    // Reading the key from a folder replaces the show template and makes it the library's; it
    // keeps the open show's one-to-one pitch, as every type read or taken from a show does.
    tree.write(QStringLiteral("strip.xml"), modelFile(kStrip, QStringLiteral("Library strip")));
    ASSERT_TRUE(library.load(tree.path(), errors));
    EXPECT_FALSE(library.findTemplate(kStrip)->fromShow);
    EXPECT_TRUE(library.findTemplate(kStrip)->oneToOne) << "a type read again lost the open show's pitch";
    EXPECT_TRUE(library.findTemplate(kPanel)->oneToOne) << "a type read again lost the open show's pitch";

    // Added after the flag was set, so it has to take the flag from the library and not from an
    // earlier call that marked the stored templates.
    fromShow.typeKey = kHalo;
    ASSERT_TRUE(library.addShowTemplate(fromShow, 280));
    EXPECT_TRUE(library.findTemplate(kHalo)->oneToOne) << "a show's own type came without the show's pitch";
    library.setTemplatesFlag(true);
    // kHalo goes because it still belongs to the show. kStrip came with the show too, but reading
    // it from a folder has made it the library's.
    library.removeShowTemplates();
    EXPECT_EQ(library.findTemplate(kHalo), nullptr);
    EXPECT_NE(library.findTemplate(kStrip), nullptr);
    EXPECT_TRUE(library.findTemplate(kPanel)->oneToOne) << "closing a show keeps the flag";

    // A real-world show: what is read from now on is real world.
    library.setTemplatesFlag(false);
    ASSERT_TRUE(library.load(tree.path(), errors));
    EXPECT_FALSE(library.findTemplate(kStrip)->oneToOne);
    EXPECT_FALSE(library.findTemplate(kPanel)->oneToOne);
}

// A type whose file went stays while the open show carries it: its show copy takes its place at
// the open show's pitch, as a one-to-one show lays it out.
TEST(FixtureLibraryShowTemplates, ACarriedTypeKeepsTheOpenShowsPitch)
{
    LibraryTree tree;
    tree.copy(QStringLiteral("manufacturers.xml"), QStringLiteral("manufacturers.xml"));
    tree.write(QStringLiteral("panel.xml"), modelFile(kPanel, QStringLiteral("Library panel")));
    FixtureLibrary library;
    QStringList errors;
    ASSERT_TRUE(library.load(tree.path(), errors));
    library.setTemplatesFlag(true);

    // As the show file holds it: the flag belongs to the library, not to the file.
    FixtureTemplate saved = *library.findTemplate(kPanel);
    saved.oneToOne = false;
    FixtureTemplateCache showTypes;
    showTypes.add(saved);
    tree.remove(QStringLiteral("panel.xml"));
    // The third argument offers the show's types for keys whose files are gone. Without it, a
    // reload drops such a type.
    ASSERT_TRUE(library.load(tree.path(), errors, &showTypes));
    const FixtureTemplate *carried = library.findTemplate(kPanel);
    ASSERT_NE(carried, nullptr);
    // The type now belongs to the show, although the template it was copied from had been read
    // from a folder.
    EXPECT_TRUE(carried->fromShow);
    EXPECT_TRUE(carried->oneToOne);
    // The model file describes no layer, so this pitch was not read from it.
    EXPECT_DOUBLE_EQ(carried->layerHorizontalPixelPitch(0), 8.0);
}

} // namespace
