/*
 * Gives tests a loaded fixture library and small firmware bundles on disk. The library comes from
 * a few XML files copied into a scratch folder; a bundle is a single XML description built as text
 * and packed at the path the test names. Neither helper keeps state between calls.
 */
#pragma once

#include "bundle_files.h"

#include "show_objects/fixture_library/fixture_library.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// A fixture library read from the device-type test files: Tile 500 (1.10.1, series "Tile"),
// Strip 100 (1.20.1), Halo Ring (2.1.1) and Cube Module (2.2.1).
inline void loadTestFixtureLibrary(FixtureLibrary &library)
{
    // The folder and its copies are deleted on return, so load() must have read what it needs by
    // then. A failing ASSERT below leaves only this function; the caller carries on.
    QTemporaryDir tree;
    const QString data = QStringLiteral(KEL_TEST_SOURCE_DIR "/../show_objects/fixture_library/tests/data/");
    for (const char *name : {"manufacturers.xml", "panel_layers.xml", "flex_run.xml", "free_pixel.xml", "modular.xml"})
        ASSERT_TRUE(QFile::copy(data + name, tree.filePath(name))) << name;
    QStringList errors;
    ASSERT_TRUE(library.load(tree.path(), errors));
    ASSERT_TRUE(errors.isEmpty()) << qPrintable(errors.join("\n"));
}

// A bundle serving `types` (the first one is the entry) with one version.
inline void writeTestBundle(const QString &path, std::initializer_list<FixtureTypeKey> types, const QByteArray &version)
{
    QByteArray body;
    for (const FixtureTypeKey &t : types) {
        body += "<FixtureType><ManufacturerId>" + QByteArray::number(t.manufacturerId) + "</ManufacturerId><SeriesId>"
            + QByteArray::number(t.seriesId) + "</SeriesId>";
        // A productId of 0xFFFF gets no ProductId element; other values, 0 included, are written
        // out.
        if (t.productId != 0xFFFF)
            body += "<ProductId>" + QByteArray::number(t.productId) + "</ProductId>";
        body += "</FixtureType>";
    }
    body += "<Version>" + version + "</Version>"
        + "<FlashSectors><Count>4</Count><Size>256</Size><Address>4096</Address></FlashSectors>"
        + "<ReloadStep><Operation>erase</Operation><Address>4096</Address><Size>1024</Size></ReloadStep>";
    BundleFiles::writeBundle(path, {{"bundle.xml", BundleFiles::bundleXml(body)}});
}
