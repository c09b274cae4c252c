/*
 * Turns each write into an entry of a vector and lets a reader walk that vector with a single
 * position. The position moves on only after kind, code and key have matched; otherwise
 * std::runtime_error is thrown and names the item found and the one wanted. Hand-built lists pass
 * through the same write overloads as real objects, so both give the same tokens for the same
 * calls. The round trip joins the two streams and also rejects a reader that stops early.
 */
#pragma once
// Test streams that record every call as a token and read it back, checking the
// group code, value type and key of each item like the text form does. A test
// writes an older file layout token by token with TokenWriter at any version.

#include "show_objects/objects/stream_support/stream.h"

#include <QDate>
#include <QDateTime>
#include <QSizeF>
#include <QStringList>
#include <QTime>
#include <QVariant>
#include <algorithm>
#include <memory>
#include <vector>

namespace ShowObjectsTest {

// The order of the kinds matters: describe() uses the enumerator as an index into its table of
// names, so Begin must stay 0, End 1 and Value 2.
struct Token {
    enum Kind { Begin, End, Value } kind;
    int32_t code;  // group code, or the value's type code
    QString key;
    QVariant value;
};

using Tokens = std::vector<Token>;

// Records in call order and checks nothing itself, so unbalanced groups show up only when the
// tokens are read back.
class TokenOutStream : public ShowObjects::OutStream {
public:
    explicit TokenOutStream(uint16_t version = 280) : OutStream(version) {}
    const Tokens& tokens() const { return m_tokens; }

    bool isOpen() const override { return true; }
    void write(const QStringList& v, const QString& k) override { put(ShowObjects::TypeCode::StringList, k, v); }
    void write(const QVariant& v, const QString& k) override { put(ShowObjects::TypeCode::Variant, k, v); }
    void write(const QSizeF& v, const QString& k) override { put(ShowObjects::TypeCode::SizeF, k, v); }
    void write(const QTime& v, const QString& k) override { put(ShowObjects::TypeCode::Time, k, v); }
    void write(const QDate& v, const QString& k) override { put(ShowObjects::TypeCode::Date, k, v); }
    void write(const QDateTime& v, const QString& k) override { put(ShowObjects::TypeCode::DateTime, k, v); }
    void write(const Archive::RGBColour& v, const QString& k) override
    {
        // A colour is kept as its four bytes, which the reader copies back one by one.
        put(ShowObjects::TypeCode::Colour, k, QByteArray(reinterpret_cast<const char*>(v.bytes.data()), 4));
    }
    // The cast picks one QVariant constructor; where int64_t is long, the plain value would be
    // ambiguous.
    void write(int64_t v, const QString& k) override { put(ShowObjects::TypeCode::Int64, k, qlonglong(v)); }
    // Raw data has no key and takes the code -1, which the reader asks for in readRawData. One
    // call makes one token, whatever its length.
    int writeRawData(const char* data, int length) override { put(-1, QString(), QByteArray(data, length)); return length; }
    // Appends a finished token unchanged; a write() of its QVariant would record the Variant code
    // instead of the original one.
    void raw(const Token& t) { m_tokens.push_back(t); }
    void write(const QString& v, const QString& k) override { put(ShowObjects::TypeCode::String, k, v); }
    void write(const QByteArray& v, const QString& k) override { put(ShowObjects::TypeCode::ByteArray, k, v); }
    void write(const QUuid& v, const QString& k) override { put(ShowObjects::TypeCode::Uuid, k, v); }
    void write(const QSize& v, const QString& k) override { put(ShowObjects::TypeCode::Size, k, v); }
    void write(const QRect& v, const QString& k) override { put(ShowObjects::TypeCode::Rect, k, v); }
    void write(const QPoint& v, const QString& k) override { put(ShowObjects::TypeCode::Point, k, v); }
    void write(const QPointF& v, const QString& k) override { put(ShowObjects::TypeCode::PointF, k, v); }
    void write(bool v, const QString& k) override { put(ShowObjects::TypeCode::Bool, k, v); }
    void write(double v, const QString& k) override { put(ShowObjects::TypeCode::Double, k, v); }
    void write(float v, const QString& k) override { put(ShowObjects::TypeCode::Float, k, v); }
    // Small integers are widened for QVariant, but the type code keeps the written width. A
    // uint8_t read back as uint16_t therefore throws, even though both are held as uint.
    void write(uint8_t v, const QString& k) override { put(ShowObjects::TypeCode::UInt8, k, uint(v)); }
    void write(uint16_t v, const QString& k) override { put(ShowObjects::TypeCode::UInt16, k, uint(v)); }
    void write(uint32_t v, const QString& k) override { put(ShowObjects::TypeCode::UInt32, k, uint(v)); }
    void write(uint64_t v, const QString& k) override { put(ShowObjects::TypeCode::UInt64, k, qulonglong(v)); }
    void write(int8_t v, const QString& k) override { put(ShowObjects::TypeCode::Int8, k, int(v)); }
    void write(int16_t v, const QString& k) override { put(ShowObjects::TypeCode::Int16, k, int(v)); }
    void write(int32_t v, const QString& k) override { put(ShowObjects::TypeCode::Int32, k, int(v)); }
    // The third argument is not recorded, so its value makes no difference to the tokens.
    void beginTag(int32_t code, const QString& key, bool) override { m_tokens.push_back({Token::Begin, code, key, {}}); }
    void endTag(int32_t code) override { m_tokens.push_back({Token::End, code, {}, {}}); }

private:
    void put(int32_t code, const QString& key, const QVariant& v) { m_tokens.push_back({Token::Value, code, key, v}); }
    Tokens m_tokens;
};

// Replays a token list strictly in order. A failed check leaves the position where it was, so the
// message gives the index of the offending token.
class TokenInStream : public ShowObjects::InStream {
public:
    // The list is taken by value and moved in, so the reader does not depend on the stream or
    // writer it came from.
    TokenInStream(Tokens tokens, uint16_t version) : InStream(version), m_tokens(std::move(tokens)) {}
    bool atEnd() const { return m_pos >= m_tokens.size(); }
    size_t position() const { return m_pos; }

    bool isOpen() const override { return true; }
    // Counts 64 bytes for each unread token rather than real sizes: 5 tokens at position 2 give 3
    // * 64 = 192. The min keeps the unsigned subtraction from wrapping.
    uint64_t remainingBytes() const override { return uint64_t(m_tokens.size() - std::min(m_pos, m_tokens.size())) * 64; }
    void read(QStringList& v, const QString& k) override { v = take(ShowObjects::TypeCode::StringList, k).toStringList(); }
    void read(QVariant& v, const QString& k) override { v = take(ShowObjects::TypeCode::Variant, k); }
    void read(QSizeF& v, const QString& k) override { v = take(ShowObjects::TypeCode::SizeF, k).toSizeF(); }
    void read(QTime& v, const QString& k) override { v = take(ShowObjects::TypeCode::Time, k).toTime(); }
    void read(QDate& v, const QString& k) override { v = take(ShowObjects::TypeCode::Date, k).toDate(); }
    void read(QDateTime& v, const QString& k) override { v = take(ShowObjects::TypeCode::DateTime, k).toDateTime(); }
    void read(Archive::RGBColour& v, const QString& k) override
    {
        const QByteArray b = take(ShowObjects::TypeCode::Colour, k).toByteArray();
        // With fewer than four bytes in the token, the remaining bytes of v keep their old values.
        for (int i = 0; i < 4 && i < b.size(); ++i)
            v.bytes[size_t(i)] = uint8_t(b[i]);
    }
    void read(int64_t& v, const QString& k) override { v = take(ShowObjects::TypeCode::Int64, k).toLongLong(); }
    int readRawData(char* buffer, int length) override
    {
        const QByteArray b = take(-1, QString()).toByteArray();
        // The token is used up even when the buffer is smaller: reading 4 bytes of an 8-byte token
        // returns 4, and the next call continues at the following token.
        const int n = std::min(length, b.size());
        std::copy(b.constData(), b.constData() + n, buffer);
        return n;
    }
    void read(QString& v, const QString& k) override { v = take(ShowObjects::TypeCode::String, k).toString(); }
    void read(QByteArray& v, const QString& k) override { v = take(ShowObjects::TypeCode::ByteArray, k).toByteArray(); }
    void read(QUuid& v, const QString& k) override { v = take(ShowObjects::TypeCode::Uuid, k).toUuid(); }
    void read(QSize& v, const QString& k) override { v = take(ShowObjects::TypeCode::Size, k).toSize(); }
    void read(QRect& v, const QString& k) override { v = take(ShowObjects::TypeCode::Rect, k).toRect(); }
    void read(QPoint& v, const QString& k) override { v = take(ShowObjects::TypeCode::Point, k).toPoint(); }
    void read(QPointF& v, const QString& k) override { v = take(ShowObjects::TypeCode::PointF, k).toPointF(); }
    void read(bool& v, const QString& k) override { v = take(ShowObjects::TypeCode::Bool, k).toBool(); }
    void read(double& v, const QString& k) override { v = take(ShowObjects::TypeCode::Double, k).toDouble(); }
    void read(float& v, const QString& k) override { v = take(ShowObjects::TypeCode::Float, k).toFloat(); }
    // Narrowing loses nothing for tokens made by the matching write(), because the UInt8 code is
    // checked before the value is converted.
    void read(uint8_t& v, const QString& k) override { v = uint8_t(take(ShowObjects::TypeCode::UInt8, k).toUInt()); }
    void read(uint16_t& v, const QString& k) override { v = uint16_t(take(ShowObjects::TypeCode::UInt16, k).toUInt()); }
    void read(uint32_t& v, const QString& k) override { v = take(ShowObjects::TypeCode::UInt32, k).toUInt(); }
    void read(uint64_t& v, const QString& k) override { v = take(ShowObjects::TypeCode::UInt64, k).toULongLong(); }
    void read(int8_t& v, const QString& k) override { v = int8_t(take(ShowObjects::TypeCode::Int8, k).toInt()); }
    void read(int16_t& v, const QString& k) override { v = int16_t(take(ShowObjects::TypeCode::Int16, k).toInt()); }
    void read(int32_t& v, const QString& k) override { v = take(ShowObjects::TypeCode::Int32, k).toInt(); }
    void beginTag(int32_t code, const QString& key) override { expect(Token::Begin, code, key); ++m_pos; }
    // The empty key is a filler, as expect() compares no key for end tokens.
    void endTag(int32_t code) override { expect(Token::End, code, QString()); ++m_pos; }
    uint16_t peekTag() override;

private:
    // The check must run before the index is used: expect() throws at the end of the list, so
    // m_pos is in range when the value is returned.
    QVariant take(int32_t code, const QString& key)
    {
        expect(Token::Value, code, key);
        return m_tokens[m_pos++].value;
    }
    void expect(Token::Kind kind, int32_t code, const QString& key) const;

    Tokens m_tokens;
    // Index of the next unread token; it only grows, so reading a list again takes a new reader.
    size_t m_pos = 0;
};

// Builds a token list by hand, for layouts the current writer no longer makes.
class TokenWriter {
public:
    // The calls return the writer so that a layout can be chained; matching each begin with an end
    // of the same code is up to the caller.
    TokenWriter& begin(int32_t code, const QString& key = QString()) { m_out.beginTag(code, key, true); return *this; }
    TokenWriter& end(int32_t code) { m_out.endTag(code); return *this; }
    // An empty base group, for objects whose stream starts with their base class part.
    TokenWriter& base() { return begin(ShowObjects::TypeCode::ObjectBase).end(ShowObjects::TypeCode::ObjectBase); }
    TokenWriter& null(const QString& key) { return begin(ShowObjects::TypeCode::Null, key).end(ShowObjects::TypeCode::Null); }
    // The static type of the value selects the write() overload and so the type code. Integers
    // need the exact width, such as int8_t(50), and text must be a QString, because a bare literal
    // would convert to bool.
    template <typename T>
    TokenWriter& put(const QString& key, const T& value) { m_out.write(value, key); return *this; }
    TokenWriter& append(const Tokens& tokens);
    const Tokens& tokens() const { return m_out.tokens(); }
    // The tokens are copied, so one writer can supply several readers, for instance at different
    // versions.
    TokenInStream reader(uint16_t version) const { return TokenInStream(m_out.tokens(), version); }

private:
    TokenOutStream m_out;
};

// Writes the object at the current version and reads it back into a fresh one.
template <typename T>
T roundTrip(const T& object, uint16_t version = 280, int userId = -1)
{
    TokenOutStream out(version);
    object.write(out);
    TokenInStream in(out.tokens(), version);
    // The default of -1 leaves user data slot 0 unset, while 0 and above are handed to the reader.
    if (userId >= 0)
        in.setUserData(0, userId);
    T copy;
    copy.read(in);
    // A missing or misplaced item already throws while reading; this catches the opposite case,
    // where items at the end were written but never asked for.
    if (!in.atEnd())
        throw std::runtime_error("reader left tokens unread");
    return copy;
}

}  // namespace ShowObjectsTest
