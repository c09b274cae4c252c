/*
 * Builds firmware bundles for tests in layers: S-record text and an XML body are made as byte
 * arrays, the body is wrapped into a document, and the results are written as archive entries.
 * Sizes and addresses in the sample body agree with one another, so a test can alter one thing at
 * a time. Another helper inflates a finished document with entity references to try a reader's
 * limits.
 */
#include "bundle_files.h"

#include "fixture_features/firmware/firmware_bundle_reader.h"

#include <QFile>

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

namespace BundleFiles {

// Returns void because ASSERT_EQ needs that; its failure leaves only this function, so a caller
// goes on unless it checks for a fatal failure.
void writeBundle(const QString &path, const std::vector<Entry> &entries, bool sevenZip)
{
    struct archive *a = archive_write_new();
    if (sevenZip) {
        archive_write_set_format_7zip(a);
    } else {
        archive_write_add_filter_gzip(a);
        archive_write_set_format_pax_restricted(a);
    }
    ASSERT_EQ(archive_write_open_filename(a, QFile::encodeName(path).constData()), ARCHIVE_OK);
    for (const Entry &e : entries) {
        struct archive_entry *entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.constData());
        archive_entry_set_perm(entry, 0644);
        // The link flag is tested before the name, so a link whose name ends in a slash is still
        // written as a link. Its target travels in the header, hence the size of 0.
        if (e.symlink) {
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, e.content.constData());
            archive_entry_set_size(entry, 0);
        } else if (e.name.endsWith('/')) {
            archive_entry_set_filetype(entry, AE_IFDIR);
            archive_entry_set_size(entry, 0);
        } else {
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_size(entry, e.content.size());
        }
        archive_write_header(a, entry);
        // Links and folders have no data part, so only regular files get one.
        if (archive_entry_filetype(entry) == AE_IFREG)
            archive_write_data(a, e.content.constData(), size_t(e.content.size()));
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
}

QByteArray bundleXml(const QByteArray &body)
{
    return QByteArray("<?xml version=\"1.0\"?>\n<FirmwareBundle xmlns=\"") + kFirmwareBundleNamespace + "\">"
        + body + "</FirmwareBundle>\n";
}

QByteArray withEntityReferences(QByteArray document, const QByteArray &root, const QByteArray &element)
{
    // Steps over the opening tag: for Version that is 7 letters plus the two angle brackets, 9
    // bytes.
    const int text = document.indexOf("<" + element + ">") + element.size() + 2;
    // 300000 references of 3 bytes make 900000 bytes in the file, yet they stand for 1.2 billion
    // characters once expanded.
    document.replace(text, document.indexOf("</" + element + ">") - text, QByteArray("&e;").repeated(300000));
    const int rootTag = document.indexOf("<" + root);
    // A document type has to stand after the XML declaration and before the root element, so it
    // goes in right at the root tag.
    document.insert(rootTag, "<!DOCTYPE " + root + " [<!ENTITY e \"" + QByteArray(4000, '1') + "\">]>\n");
    return document;
}

QByteArray simpleBundleBody(int manufacturer, int series, int product, const QByteArray &version,
                            const QByteArray &srecFile)
{
    QByteArray type = "<FixtureType><ManufacturerId>" + QByteArray::number(manufacturer) + "</ManufacturerId><SeriesId>"
        + QByteArray::number(series) + "</SeriesId>";
    // A negative product leaves the element out altogether.
    if (product >= 0)
        type += "<ProductId>" + QByteArray::number(product) + "</ProductId>";
    type += "</FixtureType>";
    // The four sectors of 256 bytes add up to the 1024 bytes that the step erases and programs,
    // both starting at 4096.
    return type + "<Version>" + version + "</Version>"
        + "<FlashSectors><Count>4</Count><Size>256</Size><Address>4096</Address></FlashSectors>"
        + "<ReloadStep><Operation>erase+program</Operation><Address>4096</Address><Size>1024</Size><SrecFile>"
        + srecFile + "</SrecFile><AddressOffset>0</AddressOffset></ReloadStep>";
}

QByteArray srecFile(uint32_t address, const QByteArray &data)
{
    QByteArray out;
    for (int offset = 0; offset < data.size(); offset += 16) {
        const QByteArray chunk = data.mid(offset, 16);
        const uint32_t at = address + uint32_t(offset);
        QByteArray bytes;
        // The count covers the 4 address bytes, the data and the checksum: 16 data bytes give 21,
        // a last chunk of 4 gives 9.
        bytes.append(char(chunk.size() + 5));
        // The address goes out with its highest byte first, so 0x1000 becomes 00 00 10 00.
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.append(char((at >> shift) & 0xFF));
        bytes.append(chunk);
        unsigned sum = 0;
        for (char c : bytes)
            sum += uint8_t(c);
        // The checksum is the inverted low byte of the sum. The single byte 01 at 0x1000 sums to
        // 06 + 10 + 01 = 17 in hex, giving E8.
        bytes.append(char(~sum & 0xFF));
        out += "S3" + bytes.toHex().toUpper() + "\n";
    }
    // The end record has the count 05 and a zero start address, so its checksum is the inverse of
    // 05, FA.
    out += "S70500000000FA\n";
    return out;
}

} // namespace BundleFiles
