#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace MvrGdtf {

// The library's string: UTF-16 code units, compared without regard to case.
// Narrow (UTF-8) copies are made on request into a cache that only grows, so a
// pointer handed out stays valid until a later request needs a larger buffer.
class MvrString
{
public:
    static constexpr size_t npos = static_cast<size_t>(-1);
    static constexpr int32_t kUtf8 = 3;

    MvrString();
    MvrString(const MvrString& other);
    MvrString(MvrString&& other) noexcept;
    MvrString(const char* text, int32_t encoding = kUtf8);
    MvrString(const char* bytes, size_t count, int32_t encoding);
    MvrString(const std::string& text, int32_t encoding = kUtf8);
    MvrString(const char16_t* wide);
    MvrString(char ch, size_t count);
    explicit MvrString(int64_t value);
    virtual ~MvrString();

    MvrString& operator=(const MvrString& other);
    MvrString& operator=(MvrString&& other) noexcept;
    MvrString& operator=(const char* text);
    MvrString& operator=(const std::string& text);
    MvrString& operator=(const char16_t* wide);
    MvrString& AssignInteger(int64_t value);
    void Clear();

    size_t GetLength() const { return fWide.size(); }
    bool IsEmpty() const { return fWide.empty(); }
    char16_t GetAt(size_t pos) const;
    char16_t& GetAt(size_t pos);
    char16_t operator[](int64_t pos) const;
    char16_t& operator[](int64_t pos);
    char16_t GetLast() const;
    char16_t& GetLast();
    const char16_t* GetWidePtr() const { return fWide.c_str(); }
    const std::u16string& GetWide() const { return fWide; }
    const char* GetUtf8Ptr() const;
    size_t GetEncodedLength(int32_t encoding = kUtf8) const;
    std::string ToStdString(int32_t encoding = kUtf8) const;
    int32_t ToInteger() const;
    double ToDouble() const;

    bool operator==(const MvrString& other) const;
    bool operator==(const char* other) const;
    bool operator!=(const MvrString& other) const;
    bool operator!=(const char* other) const;
    bool operator<(const MvrString& other) const;
    bool EqualsExactly(const MvrString& other) const;
    bool EndsWith(const MvrString& other) const;

    MvrString& operator+=(const MvrString& other);
    MvrString& operator+=(const char* other);
    MvrString& operator<<(const MvrString& other);
    MvrString& operator<<(const char* other);
    MvrString& operator<<(char ch);
    MvrString& operator<<(char16_t unit);
    MvrString& operator<<(int32_t value);
    MvrString& operator<<(uint32_t value);
    MvrString& operator<<(double value);
    MvrString& Insert(size_t pos, const MvrString& text);
    MvrString& Delete(size_t pos, size_t count);
    MvrString& DeleteLast();
    MvrString& Truncate(size_t length);
    MvrString& SetLength(size_t length);
    MvrString& Replace(const MvrString& search, const MvrString& replacement, bool ignoreCase = false);
    MvrString& ConvertToUpper();
    MvrString& TrimLeft();
    MvrString& TrimRight();
    MvrString& Trim();

    size_t Find(const MvrString& search, size_t start = 0, bool ignoreCase = false) const;
    size_t Find(char ch, size_t start = 0, bool ignoreCase = false) const;
    size_t Find(char16_t unit, size_t start = 0, bool ignoreCase = false) const;
    size_t FindLast(char ch, size_t start = npos, bool ignoreCase = false) const;
    size_t FindLast(char16_t unit, size_t start = npos, bool ignoreCase = false) const;
    MvrString Left(size_t count) const;
    MvrString Mid(size_t start, size_t count = npos) const;
    MvrString operator+(const MvrString& other) const;

    // Helpers shared by the string and its users.
    static char16_t ToLowerUnit(char16_t unit);
    static char16_t ToUpperUnit(char16_t unit);
    static std::u16string DecodeUtf8(const char* bytes, size_t count);

private:
    const char* BuildNarrow(int32_t encoding) const;
    void DropTrailingHighSurrogate();

    std::u16string fWide;
    mutable std::unique_ptr<char[]> fNarrow;
    mutable size_t fNarrowCapacity = 0;
    mutable size_t fNarrowLength = 0;
};

bool operator==(const char* left, const MvrString& right);
MvrString operator+(char16_t unit, const MvrString& text);
// Splits a path at backslashes: returns the folder part with its trailing
// backslash and leaves the file name in the path.
MvrString TakeFolderPart(MvrString& path);

// FNV-1a over the code units (low byte first): keys differing in case hash apart.
struct MvrStringHash
{
    size_t operator()(const MvrString& text) const;
};

}  // namespace MvrGdtf
