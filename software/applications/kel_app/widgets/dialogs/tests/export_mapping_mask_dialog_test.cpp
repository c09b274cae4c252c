/*
 * Checks how fixture shapes become mask images, how those are saved, and how the export dialog
 * ties both to its settings. The image tests compare single pixels and files on disk without a
 * dialog. The dialog tests use a small in-memory property model: a choice in a combo box is
 * written to the model, and the resulting area decides the size of the preview and the exported
 * image. File dialogs are answered by scripted prompts that have to be set before the export
 * button is clicked.
 */
#include "export_mapping_mask_dialog.h"
#include "mapping_mask_image.h"

#include "pylon_core/version/software_version.h"
#include "settings/versioned_settings.h"
#include "support/config_folder.h"
#include "support/scripted_prompts.h"

#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QSettings>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace MappingMaskImage;

// The application's mapping-mask settings as the dialog sees them: the range picks the area.
class MaskSettings : public AbstractPropertyModel
{
public:
    // The two areas differ in size, 16x8 and 8x4, so an image's size alone tells which one was
    // rendered.
    QRect workspace{0, 0, 16, 8};
    QRect viewport{4, 2, 8, 4};

    QVariant value(int id) const override
    {
        // The area is computed from the range on each read and not stored: range 1 gives the
        // viewport, any other value the workspace.
        if (id == AreaProperty)
            return m_values[RangeProperty].toInt() == 1 ? viewport : workspace;
        return id >= 0 && id < 4 ? m_values[id] : QVariant();
    }
    bool setValue(int id, const QVariant &value) override
    {
        // Unknown ids, the computed area and unchanged values are refused without a signal. The
        // last also stops a widget and the model from echoing one value back and forth.
        if (id < 0 || id >= 4 || id == AreaProperty || m_values[id] == value)
            return false;
        m_values[id] = value;
        // The value is stored before the signal, so listeners that read back see the new one. A
        // range change also announces the area, which listeners could not otherwise know has
        // moved.
        emit valueChanged(id, value);
        if (id == RangeProperty)
            emit valueChanged(AreaProperty, this->value(AreaProperty));
        return true;
    }
    std::vector<int> propertyIds() const override { return {0, 1, 2, 3}; }

private:
    QVariant m_values[4] = {0, QVariant(), 0, 0};
};

// Alpha and colour of a fixture pixel and a background pixel for every format.
TEST(MappingMaskImageTest, FormatsColourFixturesAndBackground)
{
    QPainterPath fixtures;
    // Covers pixels 2 to 5 in both directions; the far edge at 6 is outside. So (2, 2) must have
    // the full fixture colour and (6, 6) the full background colour.
    fixtures.addRect(QRectF(2, 2, 4, 4));
    struct Case {
        int format;
        QRgb fixture;
        QRgb background;
    };
    const Case cases[] = {
        {0, qRgba(255, 255, 255, 255), qRgba(0, 0, 0, 255)},
        {1, qRgba(0, 0, 0, 255), qRgba(255, 255, 255, 255)},
        {2, qRgba(0, 0, 0, 0), qRgba(0, 0, 0, 255)},
        {3, qRgba(0, 0, 0, 255), qRgba(0, 0, 0, 0)},
    };
    for (const Case &c : cases) {
        const QImage image = render(fixtures, QRect(0, 0, 10, 10), c.format);
        ASSERT_EQ(image.size(), QSize(10, 10));
        EXPECT_EQ(image.pixel(3, 3), c.fixture) << c.format;
        EXPECT_EQ(image.pixel(8, 8), c.background) << c.format;
        EXPECT_EQ(image.pixel(2, 2), c.fixture) << "no antialiasing at the edge: " << c.format;
        EXPECT_EQ(image.pixel(6, 6), c.background) << c.format;
    }
    // An area away from the origin puts its top-left corner at pixel (0, 0).
    const QImage offset = render(fixtures, QRect(2, 2, 6, 6), 0);
    // With the area starting at (2, 2), the fixture's first pixel lands on (0, 0), and (6, 6), the
    // first one past it, lands on (4, 4).
    EXPECT_EQ(offset.pixel(0, 0), qRgba(255, 255, 255, 255));
    EXPECT_EQ(offset.pixel(4, 4), qRgba(0, 0, 0, 255));
    EXPECT_TRUE(render(fixtures, QRect(), 0).isNull());
}

// Written through a temporary file: a failed write leaves the old mask as it was.
TEST(MappingMaskImageTest, FailedWriteKeepsTheOldFile)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("mask.png");
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old mask");
    }
    // Two ways to fail: an image with no content, aimed at the existing mask, and a valid image
    // aimed at a folder that doesn't exist.
    EXPECT_FALSE(save(QImage(), path, kPng));
    EXPECT_FALSE(save(render(QPainterPath(), QRect(0, 0, 4, 4), 0), folder.filePath("gone/mask.png"), kPng));
    QFile kept(path);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("old mask"));

    ASSERT_TRUE(save(render(QPainterPath(), QRect(0, 0, 4, 4), 2), path, kPng));
    EXPECT_EQ(QImage(path).size(), QSize(4, 4));
}

class ExportMappingMaskTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_settings = std::make_unique<VersionedSettings>(QStringLiteral("Kel Test"), QStringLiteral("Dialogs"),
                                                         Pylon::SoftwareVersion::program());
        m_dialog = std::make_unique<ExportMappingMaskDialog>(nullptr, &m_model, m_settings.get());
        m_dialog->show();
    }
    // Relies on the box using a QStandardItemModel, the default of QComboBox; with another model
    // the cast gives null and this would crash. The row must exist too.
    static bool itemEnabled(QComboBox *box, int row)
    {
        return qobject_cast<QStandardItemModel *>(box->model())->item(row)->isEnabled();
    }

    // The order matters: m_config takes its path from m_root, and the dialog, declared after the
    // model and settings it points to, is destroyed before them.
    QTemporaryDir m_root;
    KelTest::ConfigFolder m_config{m_root.filePath("config")};
    MaskSettings m_model;
    std::unique_ptr<VersionedSettings> m_settings;
    std::unique_ptr<ExportMappingMaskDialog> m_dialog;
    KelTest::ScriptedPrompts m_prompts;
};

TEST_F(ExportMappingMaskTest, BmpAndTransparencyExcludeEachOther)
{
    MappingMask::ExportWidget *widget = m_dialog->exportWidget();
    widget->formatBox()->setCurrentIndex(2);
    EXPECT_EQ(m_model.value(FormatProperty).toInt(), 2);
    EXPECT_FALSE(itemEnabled(widget->fileTypeBox(), 1));
    EXPECT_EQ(widget->fileTypeBox()->itemData(1, Qt::ToolTipRole).toString(),
              QStringLiteral("Masks involving transparency aren't supported by the BMP image format"));
    // Format 0 is opaque, so row 1, BMP, can be chosen again. Choosing it then locks formats 2 and
    // 3, which have transparent pixels, and leaves the opaque format 1 open.
    widget->formatBox()->setCurrentIndex(0);
    EXPECT_TRUE(itemEnabled(widget->fileTypeBox(), 1));
    widget->fileTypeBox()->setCurrentIndex(1);
    EXPECT_EQ(m_model.value(FileTypeProperty).toInt(), kBmp);
    EXPECT_FALSE(itemEnabled(widget->formatBox(), 2));
    EXPECT_FALSE(itemEnabled(widget->formatBox(), 3));
    EXPECT_TRUE(itemEnabled(widget->formatBox(), 1));

    widget->rangeBox()->setCurrentIndex(1);
    EXPECT_EQ(widget->preview()->renderImage().size(), m_model.viewport.size());
}

// The last path is kept without any suffix; the dialog closes on success only.
TEST_F(ExportMappingMaskTest, ExportStoresThePathWithoutSuffix)
{
    const QString target = m_root.filePath("mask.final.png");
    // An empty choice stands for a cancelled file dialog: the export ends there and the dialog
    // stays open.
    m_prompts.choose(QStringList{});
    QTest::mouseClick(m_dialog->exportButton(), Qt::LeftButton);
    EXPECT_TRUE(m_dialog->isVisible()) << "no file chosen";

    m_prompts.choose(target);
    QTest::mouseClick(m_dialog->exportButton(), Qt::LeftButton);
    EXPECT_FALSE(m_dialog->isVisible());
    EXPECT_EQ(QImage(target).size(), m_model.workspace.size());
    // Both suffixes go: "mask.final.png" is remembered as "mask" in the same folder.
    EXPECT_EQ(m_settings->value(QLatin1String(MappingMask::ExportWidget::kPathKey)).toString(), m_root.filePath("mask"));

    m_dialog->show();
    m_prompts.choose(QStringList{});
    QTest::mouseClick(m_dialog->exportButton(), Qt::LeftButton);
    // Three clicks opened three file dialogs, the cancelled ones included, so index 2 is the one
    // opened after the path was stored.
    ASSERT_EQ(m_prompts.files().size(), 3u);
    EXPECT_EQ(m_prompts.files()[2].directory, m_root.filePath("mask")) << "the next export starts there";
    EXPECT_EQ(m_prompts.files()[0].caption, QStringLiteral("Export Fixture Mask"));
    EXPECT_EQ(m_prompts.files()[0].filter, QStringLiteral("PNG files (*.png)"));
}

} // namespace
