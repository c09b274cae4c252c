/*
 * Turns the bytes of a file into rows of text fields, and fields and numbers back into text.
 * Reading goes through decode() and then records(), which finds the row ends and hands each
 * non-blank row to separatorOf() and split(). Writing goes through line(), which quotes with
 * field() what the reader would otherwise take apart; exactNumber() supplies number text. No state
 * is kept between calls, and failures come back as an empty optional with a translated reason.
 */
#include "remote_control/csv_text.h"

#include <QLocale>
#include <QTextCodec>
#include <cmath>

namespace RemoteControl {
namespace CsvText {

std::optional<QString> decode(const QByteArray& bytes, QString& error)
{
    if (bytes.size() > kMaxFileBytes) {
        error = QObject::tr("The file is larger than 16 MiB.");
        return std::nullopt;
    }
    // The codecs drop the byte-order mark they were chosen by.
    QTextCodec* codec = QTextCodec::codecForUtfText(bytes, QTextCodec::codecForName("UTF-8"));
    QTextCodec::ConverterState state;
    const QString text = codec->toUnicode(bytes.constData(), bytes.size(), &state);
    // Bytes left over count as an error too: a file cut off in the middle of a multi-byte
    // character has no invalid character, just an unfinished one.
    if (state.invalidChars > 0 || state.remainingChars > 0) {
        error = QObject::tr("The file is not valid UTF-8 or UTF-16 text.");
        return std::nullopt;
    }
    return text;
}

namespace {

// A comma outside quotes wins even after a semicolon, so "a;b,c" splits at the comma into "a;b"
// and "c". A semicolon counts when the row has no such comma.
QChar separatorOf(const QString& raw)
{
    bool quoted = false;
    bool semicolon = false;
    for (const QChar c : raw) {
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (!quoted && c == QLatin1Char(','))
            return c;
        else if (!quoted && c == QLatin1Char(';'))
            semicolon = true;
    }
    return semicolon ? QChar(QLatin1Char(';')) : QChar();
}

// At the top of the loop, i stands on the first character of the next field. A 65th field sets
// tooWide and ends the loop with the first 64 kept.
QStringList split(const QString& raw, QChar separator, bool& tooWide)
{
    // Unquoted fields are cut out whole; only quoted ones are rebuilt character by character.
    QStringList fields;
    const int n = raw.size();
    int i = 0;
    while (true) {
        if (fields.size() == kMaxFields) {
            tooWide = true;
            break;
        }
        if (i < n && raw.at(i) == QLatin1Char('"')) {
            QString current;
            ++i;
            while (i < n) {
                const QChar c = raw.at(i);
                if (c == QLatin1Char('"')) {
                    // Two quotes in a row inside a quoted field stand for one, so "a""b" in quotes
                    // yields a"b; a single quote closes the field.
                    if (i + 1 < n && raw.at(i + 1) == QLatin1Char('"')) {
                        current += c;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                current += c;
                ++i;
            }
            // Text after the closing quote belongs to the same field as it stands.
            while (i < n && raw.at(i) != separator)
                current += raw.at(i++);
            fields << current;
        } else {
            const int end = raw.indexOf(separator, i);
            const int stop = end < 0 ? n : end;
            fields << raw.mid(i, stop - i);
            i = stop;
        }
        if (i >= n)
            break;
        ++i;  // the separator
        // A separator at the very end opens one more, empty field: "a," gives "a" and "". The loop
        // would stop without it, so it is added here under the same limit.
        if (i == n) {
            if (fields.size() == kMaxFields)
                tooWide = true;
            else
                fields << QString();
            break;
        }
    }
    return fields;
}

}  // namespace

std::optional<QList<Record>> records(const QString& text, QString& error)
{
    QList<Record> out;
    int line = 1;       // of the record being read
    int lineEnds = 0;   // line feeds met so far
    const auto finish = [&](int start, int end) -> bool {
        // Drops the carriage return of a CRLF line end, so that it does not end up in the last
        // field.
        if (end > start && text.at(end - 1) == QLatin1Char('\r'))
            --end;
        if (end - start > kMaxLineChars) {
            error = QObject::tr("A line is longer than 64 KiB.");
            return false;
        }
        // Skipped as they are met: a file of nothing but line ends must not become millions of rows.
        if (QStringRef(&text, start, end - start).trimmed().isEmpty())
            return true;
        if (out.size() >= kMaxRecords) {
            error = QObject::tr("The file has more than %1 rows.").arg(kMaxRecords);
            return false;
        }
        const QString raw = text.mid(start, end - start);
        Record record;
        record.separator = separatorOf(raw);
        record.fields = record.separator.isNull() ? QStringList{raw} : split(raw, record.separator, record.tooWide);
        record.line = line;
        out << record;
        return true;
    };
    bool quoted = false;
    int start = 0;
    const int n = text.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        // A doubled quote toggles twice and cancels out, so quoted is right again after the pair.
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        if (c == QLatin1Char('\n'))
            ++lineEnds;
        if (c == QLatin1Char('\n') && !quoted) {
            if (!finish(start, i))
                return std::nullopt;
            start = i + 1;
            line = lineEnds + 1;
            continue;
        }
        // A line still open past the limit (a quote never closed) is refused before it grows further.
        if (i - start > kMaxLineChars) {
            error = QObject::tr("A line is longer than 64 KiB.");
            return std::nullopt;
        }
    }
    // The last line may lack a line feed. An unclosed quote also ends here, with the rest of the
    // text as one record.
    if (start < n && !finish(start, n))
        return std::nullopt;
    return out;
}

QString field(const QString& value)
{
    // The semicolon is quoted although line() joins with commas: a row of the single field "a;b"
    // has no comma, and separatorOf() would split it at the semicolon.
    static const QString special = QStringLiteral(",;\"\r\n");
    bool needsQuotes = false;
    for (const QChar c : value)
        needsQuotes = needsQuotes || special.contains(c);
    if (!needsQuotes)
        return value;
    QString quoted = value;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString line(const QStringList& fields)
{
    QStringList out;
    for (const QString& f : fields)
        out << field(f);
    return out.join(QLatin1Char(','));
}

QString exactNumber(double value)
{
    if (!std::isfinite(value))
        return value > 0 ? QStringLiteral("inf") : value < 0 ? QStringLiteral("-inf") : QStringLiteral("nan");
    QString text = QString::number(value, 'f', QLocale::FloatingPointShortest);
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

QString exactNumber(float value)
{
    if (!std::isfinite(value))
        return exactNumber(double(value));
    // The fewest significant digits that give the float back, then written out without exponent.
    for (int digits = 1; digits <= 9; ++digits) {
        const double candidate = QString::number(double(value), 'g', digits).toDouble();
        if (float(candidate) == value)
            return exactNumber(candidate);
    }
    return exactNumber(double(value));
}

}  // namespace CsvText
}  // namespace RemoteControl
