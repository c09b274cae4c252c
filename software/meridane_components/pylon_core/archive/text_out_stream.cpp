/*
 * Turns typed values into an indented, tagged text that TextInStream can read back. An open call
 * writes the header, each value then becomes an element, and close adds the last line. The write
 * overloads build their text and pass it through beginTag and endTag into m_out; checkStatus
 * afterwards moves m_out to the file once it has grown large enough. In memory mode nothing leaves
 * m_out. A file takes its final place when close commits it, so a stream destroyed before that
 * leaves the old file as it was.
 */
#include "pylon_core/archive/text_stream.h"
#include "pylon_core/archive/stream_failures.h"
#include "pylon_core/archive/text_form.h"

#include "pylon_core/archive/archive_registry.h"
#include "pylon_core/log/debug_print.h"

#include <QDate>
#include <QDateTime>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QSizeF>
#include <QStringList>
#include <QTime>
#include <QUuid>
#include <QVariant>

#include <limits>
#include <stdexcept>

namespace Archive {

namespace {

// The writer hands text to the file in chunks of about this many characters.
constexpr int FlushThreshold = 1 << 16;

QString indentation(int level)
{
    return QString(level * 4, QLatin1Char(' '));
}

} // namespace

TextOutStream::TextOutStream(uint16_t version) : OutStream(version) {}

TextOutStream::~TextOutStream()
{
    // Covers a stream that was not closed, for example because a write threw. After a successful
    // close the file is no longer open and this does nothing.
    abandon();
}

void TextOutStream::writeHeader(const QByteArray *callerData)
{
    m_out += textDeclaration();
    m_out += QLatin1String("\n\n");
    // The line order is the one TextInStream::checkHeader expects: declaration, blank line, caller
    // data, version. Percent encoding keeps quotes and line feeds out of the caller data, so it
    // stays on one line; a null pointer is written as empty text.
    const QByteArray encoded = callerData ? callerData->toPercentEncoding() : QByteArray();
    m_out += TextForm::streamDataPrefix() + QString::fromLatin1(encoded) + QLatin1String("\">\n");
    m_out += QStringLiteral("<ArchiveStream version=\"%1\">\n").arg(getVersion());
    m_level = 1;
}

void TextOutStream::open(const QString &path, const QByteArray *callerData)
{
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly))
        throw std::runtime_error("Unable to open file: " + m_file.errorString().toStdString());
    m_finished = false;
    writeHeader(callerData);
}

void TextOutStream::openInMemory(const QByteArray *callerData)
{
    m_inMemory = true;
    m_finished = false;
    writeHeader(callerData);
}

void TextOutStream::flushChunk(bool force)
{
    if (m_inMemory || !m_file.isOpen())
        return;
    if (!force && m_out.size() < FlushThreshold)
        return;
    const QByteArray bytes = m_out.toUtf8();
    // A short write counts as a failure too, so m_out is cleared only once the file has taken the
    // whole chunk.
    if (m_file.write(bytes) != bytes.size())
        throwWriteFailure(m_file.failureReason());
    m_out.clear();
}

void TextOutStream::close()
{
    // m_finished is set before the steps that can throw, so a second call does nothing and the
    // closing line is added once. If the forced flush throws, the file is still open and the
    // destructor's abandon discards it.
    if (m_finished || !isOpen())
        return;
    m_out += TextForm::closeLine();
    m_level = 0;
    m_finished = true;
    if (m_inMemory)
        return;
    flushChunk(true);
    // The system's reason goes with the error: the operator has to know why nothing was saved.
    std::string reason;
    if (!m_file.flush()) {
        Pylon::debugPrint("TextOutStream file flush failed\n");
        // Kept for the throw below: commit returns false after cancelWriting, so a failed flush
        // always ends there.
        reason = m_file.failureReason().toStdString();
        // Data that did not reach the disk (a full disk) must not replace the file's old content.
        m_file.cancelWriting();
    }
    std::fflush(nullptr);
    if (!m_file.commit())
        throw std::runtime_error("Error writing to file: " + (reason.empty() ? m_file.errorString().toStdString() : reason));
}

void TextOutStream::abandon()
{
    if (m_file.isOpen()) {
        m_file.cancelWriting();
        m_file.commit(); // removes the temporary file; the target is untouched
    }
}

bool TextOutStream::isOpen() const
{
    return m_inMemory || (m_file.isOpen() && m_file.isWritable());
}

void TextOutStream::checkStatus()
{
    if (m_inMemory)
        return;
    if (!m_file.isOpen() || m_file.error() != QFileDevice::NoError)
        throwWriteFailure(m_file.failureReason());
    flushChunk(false);
}

// With lineBreak the element holds others on lines of their own, and its level is remembered so
// that endTag indents the closing tag. Without it the value and the closing tag follow on the same
// line. The key goes out as given, and the reader takes it up to the next quote.
void TextOutStream::beginTag(int32_t code, const QString &key, bool lineBreak)
{
    m_out += indentation(m_level);
    m_out += QLatin1Char('<');
    m_out += ArchiveRegistry::nameForCode(code);
    if (!key.isEmpty()) {
        m_out += QLatin1String(" name=\"");
        m_out += key;
        m_out += QLatin1Char('"');
    }
    m_out += QLatin1Char('>');
    if (lineBreak) {
        m_out += QLatin1Char('\n');
        m_lineBreakLevels.push_back(m_level);
    }
    ++m_level;
}

void TextOutStream::endTag(int32_t code)
{
    --m_level;
    // Example: a record opened with a line break at level 1 pushes 1, and the level becomes 2. A
    // value inside goes to 3 and back to 2, which is not 1, so its closing tag stays on its line.
    // The record's own end returns to 1, matches, is indented and popped.
    if (!m_lineBreakLevels.isEmpty() && m_lineBreakLevels.back() == m_level) {
        m_out += indentation(m_level);
        m_lineBreakLevels.pop_back();
    }
    m_out += QLatin1String("</");
    m_out += ArchiveRegistry::nameForCode(code);
    m_out += QLatin1String(">\n");
}

// The content goes out unchanged, so a caller must pass text without a '<', at which the reader
// ends a value.
void TextOutStream::writeString(int32_t code, const QString &key, const QString &content)
{
    beginTag(code, key, false);
    m_out += content;
    endTag(code);
    checkStatus();
}

int TextOutStream::writeRawData(const char *, int)
{
    qFatal("Not yet written");
    return 0;
}

void TextOutStream::write(const QStringList &, const QString &key)
{
    writeString(TypeCode::StringList, key, QString());
}

void TextOutStream::write(const QVariant &, const QString &key)
{
    writeString(TypeCode::Variant, key, QString());
}

// The reader's number parsing stops at the comma, and numberText puts none inside a number,
// whatever the locale.
void TextOutStream::write(const QSizeF &value, const QString &key)
{
    writeString(TypeCode::SizeF, key,
                TextForm::numberText(value.width()) + QLatin1Char(',') + TextForm::numberText(value.height()));
}

void TextOutStream::write(const QSize &value, const QString &key)
{
    writeString(TypeCode::Size, key,
                TextForm::numberText(value.width()) + QLatin1Char(',') + TextForm::numberText(value.height()));
}

void TextOutStream::write(const QRect &value, const QString &key)
{
    // The text form keeps a corner and a size; a size that does not fit an int has no text.
    const qint64 width = qint64(value.right()) - value.left() + 1;
    const qint64 height = qint64(value.bottom()) - value.top() + 1;
    const auto fits = [](qint64 side) {
        return side >= std::numeric_limits<int>::min() && side <= std::numeric_limits<int>::max();
    };
    // Tested before beginTag, so a refused area leaves no half-written element in m_out. Edges 0
    // and 9 give a width of 10; edges -2147483648 and 0 give 2147483649, which is above the int
    // limit of 2147483647.
    if (!fits(width) || !fits(height))
        throw std::runtime_error(QStringLiteral("The area from %1,%2 to %3,%4 cannot be written in the text form: its "
                                                "size does not fit a whole number")
                                     .arg(value.left())
                                     .arg(value.top())
                                     .arg(value.right())
                                     .arg(value.bottom())
                                     .toStdString());
    beginTag(TypeCode::Rect, key, false);
    write(value.topLeft(), QStringLiteral("pos"));
    write(QSize(int(width), int(height)), QStringLiteral("size"));
    endTag(TypeCode::Rect);
    checkStatus();
}

void TextOutStream::write(const QTime &value, const QString &key)
{
    writeString(TypeCode::Time, key, value.toString(QStringLiteral("HH:mm:ss")));
}

void TextOutStream::write(const QDate &value, const QString &key)
{
    beginTag(TypeCode::Date, key, false);
    m_out += value.toString(Qt::TextDate);
    endTag(TypeCode::DateTime);
    checkStatus();
}

void TextOutStream::write(const QDateTime &value, const QString &key)
{
    writeString(TypeCode::DateTime, key, value.toString(Qt::TextDate));
}

void TextOutStream::write(const QUuid &value, const QString &key)
{
    writeString(TypeCode::Uuid, key, value.toString());
}

// Percent encoding leaves no white space and no '<', so the reader can take the value as a single
// word.
void TextOutStream::write(const QByteArray &value, const QString &key)
{
    writeString(TypeCode::ByteArray, key, QString::fromLatin1(value.toPercentEncoding()));
}

void TextOutStream::write(const QPointF &value, const QString &key)
{
    writeString(TypeCode::PointF, key,
                TextForm::numberText(value.x()) + QLatin1Char(',') + TextForm::numberText(value.y()));
}

void TextOutStream::write(const QPoint &value, const QString &key)
{
    writeString(TypeCode::Point, key,
                TextForm::numberText(value.x()) + QLatin1Char(',') + TextForm::numberText(value.y()));
}

void TextOutStream::write(const RGBColour &value, const QString &key)
{
    writeString(TypeCode::Colour, key,
                QStringLiteral("%1,%2,%3").arg(value.red()).arg(value.green()).arg(value.blue()));
}

void TextOutStream::write(const QString &value, const QString &key)
{
    writeString(TypeCode::String, key, textEscape(value));
}

void TextOutStream::write(bool value, const QString &key)
{
    writeString(TypeCode::Bool, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TextOutStream::write(double value, const QString &key)
{
    writeString(TypeCode::Double, key, TextForm::numberText(value));
}

void TextOutStream::write(float value, const QString &key)
{
    writeString(TypeCode::Float, key, TextForm::numberText(value));
}

void TextOutStream::write(uint8_t value, const QString &key)
{
    writeString(TypeCode::UInt8, key, TextForm::numberText(static_cast<unsigned>(value)));
}

void TextOutStream::write(uint16_t value, const QString &key) { writeString(TypeCode::UInt16, key, TextForm::numberText(value)); }
void TextOutStream::write(uint32_t value, const QString &key) { writeString(TypeCode::UInt32, key, TextForm::numberText(value)); }
void TextOutStream::write(uint64_t value, const QString &key) { writeString(TypeCode::UInt64, key, TextForm::numberText(value)); }

void TextOutStream::write(int8_t value, const QString &key)
{
    writeString(TypeCode::Int8, key, TextForm::numberText(static_cast<int>(value)));
}

void TextOutStream::write(int16_t value, const QString &key) { writeString(TypeCode::Int16, key, TextForm::numberText(value)); }
void TextOutStream::write(int32_t value, const QString &key) { writeString(TypeCode::Int32, key, TextForm::numberText(value)); }
void TextOutStream::write(int64_t value, const QString &key) { writeString(TypeCode::Int64, key, TextForm::numberText(value)); }

} // namespace Archive
