#pragma once

#include "pylon_core/archive/digesting_save_file.h"
#include "pylon_core/archive/in_stream.h"
#include "pylon_core/archive/out_stream.h"

#include <QSaveFile>
#include <QString>
#include <QVector>

namespace Archive {

// First line of every text-form file. It names an encoding the file does not use;
// it is kept because readers compare it exactly.
const QString &textDeclaration();

// The line-oriented XML-like form: every value an element named after its type,
// its key in a name attribute. Not a general XML parser: it reads exactly the shape
// the writer produces. Files are UTF-8.
class TextInStream : public InStream
{
public:
    explicit TextInStream(uint16_t version = NewestVersion);
    ~TextInStream() override;

    void open(const QString &path, uint16_t supportedVersion, QByteArray *callerData = nullptr);
    // The header alone, as open() reads it and with its failures.
    void openHeader(const QString &path, uint16_t supportedVersion, QByteArray *callerData = nullptr);
    // Reads text already in memory, header included.
    void openText(const QString &text, uint16_t supportedVersion, QByteArray *callerData = nullptr);

    bool isOpen() const override;

    void read(QStringList &value, const QString &key) override;
    void read(QVariant &value, const QString &key) override;
    void read(QSizeF &value, const QString &key) override;
    void read(QSize &value, const QString &key) override;
    void read(QRect &value, const QString &key) override;
    void read(QTime &value, const QString &key) override;
    void read(QDate &value, const QString &key) override;
    void read(QDateTime &value, const QString &key) override;
    void read(QUuid &value, const QString &key) override;
    void read(QByteArray &value, const QString &key) override;
    void read(QPointF &value, const QString &key) override;
    void read(QPoint &value, const QString &key) override;
    void read(RGBColour &value, const QString &key) override;
    void read(QString &value, const QString &key) override;
    void read(bool &value, const QString &key) override;
    void read(double &value, const QString &key) override;
    void read(float &value, const QString &key) override;
    void read(uint8_t &value, const QString &key) override;
    void read(uint16_t &value, const QString &key) override;
    void read(uint32_t &value, const QString &key) override;
    void read(uint64_t &value, const QString &key) override;
    void read(int8_t &value, const QString &key) override;
    void read(int16_t &value, const QString &key) override;
    void read(int32_t &value, const QString &key) override;
    void read(int64_t &value, const QString &key) override;

    void beginTag(int32_t code, const QString &key) override;
    void endTag(int32_t code) override;
    int readRawData(char *buffer, int length) override;
    uint16_t peekTag() override;
    void checkStatus() override;
    uint64_t remainingBytes() const override;
    // "line N (its text)" of where the reading stands.
    QString place() const override;
    // Characters left after the show's closing line (and the white space around it): none in a
    // file a save wrote whole; -1 when the closing line is missing or cut (the file was cut short).
    int charactersAfterClose();

private:
    void checkHeader(QByteArray *callerData);
    QString readLine();
    bool atEnd() const { return m_pos >= m_text.size(); }
    QChar nextChar();
    QString readWord();
    QString readUntilLessThan();
    template <typename T>
    T readInteger();
    template <typename T>
    T readFloating();
    bool readYesNo();
    void checkSeparator();
    template <typename T>
    void readValue(int32_t code, const QString &key, T &value);
    int lineAt(int position) const;
    // Skips white space: true where the element's closing tag (or the text's end) follows.
    bool valueEndsHere();
    // What the element holds from start up to the next tag, to be shown in a refusal.
    QByteArray valueText(int start) const;
    // Where the element named so opens that closes at closeAt, or -1.
    int openingOf(const QString &name, int closeAt) const;
    // A word where only white space may stand before a closing tag, refused naming its field.
    [[noreturn]] void throwBeforeClose(int32_t code) const;
    // An element of another kind than the one read: said with where it stands, and by the count
    // that promised it where a record ends before its items do.
    [[noreturn]] void throwMismatch(int32_t code) const;
    // A number that does not fit the field it is read into ends the reading, naming the field.
    [[noreturn]] void throwUnfit(const QByteArray &text, const QString &range) const;

    QString m_text;
    int m_pos = 0;
    bool m_open = false;
    bool m_failed = false;
    QString m_pending;
    // The name of the element being read, for the failures that name it.
    QString m_key;
    bool m_inTag = false;
    // The reading ran into the end of the text: the file was cut short.
    bool m_endReached = false;
};

class TextOutStream : public OutStream
{
public:
    explicit TextOutStream(uint16_t version);
    // Without a successful close() the target file is left as it was.
    ~TextOutStream() override;

    // Writes to a temporary file beside path; close() puts it in place.
    void open(const QString &path, const QByteArray *callerData = nullptr);
    // Collects the text in memory instead of a file (see text()).
    void openInMemory(const QByteArray *callerData = nullptr);
    void close();
    // SHA-256 of the file close() put in place.
    QByteArray digest() const { return m_file.digest(); }
    void abandon();
    // The finished text of an in-memory stream.
    QString text() const { return m_out; }

    bool isOpen() const override;

    void write(const QStringList &value, const QString &key) override;
    void write(const QVariant &value, const QString &key) override;
    void write(const QSizeF &value, const QString &key) override;
    void write(const QSize &value, const QString &key) override;
    void write(const QRect &value, const QString &key) override;
    void write(const QTime &value, const QString &key) override;
    void write(const QDate &value, const QString &key) override;
    void write(const QDateTime &value, const QString &key) override;
    void write(const QUuid &value, const QString &key) override;
    void write(const QByteArray &value, const QString &key) override;
    void write(const QPointF &value, const QString &key) override;
    void write(const QPoint &value, const QString &key) override;
    void write(const RGBColour &value, const QString &key) override;
    void write(const QString &value, const QString &key) override;
    void write(bool value, const QString &key) override;
    void write(double value, const QString &key) override;
    void write(float value, const QString &key) override;
    void write(uint8_t value, const QString &key) override;
    void write(uint16_t value, const QString &key) override;
    void write(uint32_t value, const QString &key) override;
    void write(uint64_t value, const QString &key) override;
    void write(int8_t value, const QString &key) override;
    void write(int16_t value, const QString &key) override;
    void write(int32_t value, const QString &key) override;
    void write(int64_t value, const QString &key) override;
    using OutStream::write;

    void beginTag(int32_t code, const QString &key, bool lineBreak) override;
    void endTag(int32_t code) override;
    int writeRawData(const char *data, int length) override;
    void checkStatus() override;

    void writeString(int32_t code, const QString &key, const QString &content);

private:
    void writeHeader(const QByteArray *callerData);
    void flushChunk(bool force);

    DigestingSaveFile m_file;
    bool m_inMemory = false;
    bool m_finished = false;
    QString m_out;
    int m_level = 0;
    QVector<int> m_lineBreakLevels;
};

// The escaping of string values (no trailing semicolons, as the form has always had).
QString textEscape(const QString &text);
QString textUnescape(const QString &text);

} // namespace Archive
