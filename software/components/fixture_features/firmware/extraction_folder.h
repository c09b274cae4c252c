#pragma once

#include <QString>

// A private working folder for unpacking firmware bundles, made with mkdtemp below the
// system temporary folder so no other user or process can plant files in it.
class ExtractionFolder
{
public:
    ExtractionFolder() = default;
    ~ExtractionFolder();
    ExtractionFolder(const ExtractionFolder &) = delete;
    ExtractionFolder &operator=(const ExtractionFolder &) = delete;

    // Empties the folder, making it first when there is none; false when it cannot be made.
    bool prepare();
    // Removes everything below the folder without following links.
    void empty() const;

    // Empty while not prepared.
    const QString &path() const { return m_path; }

private:
    QString m_path;
};
