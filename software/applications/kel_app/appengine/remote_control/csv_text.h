#pragma once
// The text layer of control configuration files: decoding, quote-aware records,
// quoted fields and exact numbers.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace RemoteControl {
namespace CsvText {

constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;
constexpr int kMaxLineChars = 64 * 1024;
// Far above what a show can hold (2000 colour controls, 100 groups, 50 motion controls, the
// global control and the headers), so that a hostile file cannot make millions of rows.
constexpr int kMaxRecords = 4096;
// Far above the widest row (a DMX motion control's 14 fields) with a spreadsheet's padding; the
// fields of a record past it are not built, so that a file of short fields cannot make millions.
constexpr int kMaxFields = 64;

// A byte-order mark selects UTF-8 or UTF-16; otherwise the bytes must be valid UTF-8.
// Empty with a reason in `error` when the file cannot be read as text.
std::optional<QString> decode(const QByteArray& bytes, QString& error);

struct Record {
    QStringList fields;
    QChar separator;  // null when the record holds neither "," nor ";" outside quotes
    int line = 0;     // the file's line the record starts on, from 1
    bool tooWide = false;  // more than kMaxFields fields: only the first kMaxFields are built
};
// One record per line; a quoted field may hold separators, doubled quotes and line
// breaks. Blank lines (nothing but blanks) are skipped. A record of more than kMaxFields fields
// is marked and keeps only its first ones. Empty with a reason in `error` when
// a line is longer than the limit or there are more than kMaxRecords records.
std::optional<QList<Record>> records(const QString& text, QString& error);

// Quoted (quotes doubled) when it holds a comma, semicolon, quote or line break.
QString field(const QString& value);
QString line(const QStringList& fields);

// The shortest text that reads back to the same value, never with an exponent.
QString exactNumber(double value);
QString exactNumber(float value);

}  // namespace CsvText
}  // namespace RemoteControl
