#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

// Hand-made firmware bundles for tests, written with libarchive so that hostile entries
// (links, climbing names) can be made too.
namespace BundleFiles {

struct Entry
{
    QByteArray name;        // a folder's ends in '/'
    QByteArray content;     // file data, or the link target
    bool symlink = false;
};

// A gzip-compressed tar holding the entries; with `sevenZip`, a 7-Zip archive of them.
void writeBundle(const QString &path, const std::vector<Entry> &entries, bool sevenZip = false);

// A FirmwareBundle element in the accepted namespace around `body`.
QByteArray bundleXml(const QByteArray &body);

// One bundle element body for a product, with one sector run and one program step.
QByteArray simpleBundleBody(int manufacturer, int series, int product, const QByteArray &version,
                            const QByteArray &srecFile = "fw.srec");

// `document` with a document type for `root` that declares one entity of 4000 letters, named
// 300000 times as the text of its first `element`: each reference within a reader's expansion
// limit, all of them together GBs of text, in a file of under a MB.
QByteArray withEntityReferences(QByteArray document, const QByteArray &root, const QByteArray &element);

// An S-record file (S3 records) placing `data` at `address`.
QByteArray srecFile(uint32_t address, const QByteArray &data);

} // namespace BundleFiles
