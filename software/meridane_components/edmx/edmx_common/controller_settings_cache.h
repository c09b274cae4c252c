#pragma once
// Keeps the controller's hardware settings, loaded once from their file (created with
// defaults when missing), hands out copies for editing and writes them back.
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>

// What the cache reads and writes of the controller settings object.
class ControllerSettingsAccess {
public:
    virtual ~ControllerSettingsAccess() = default;
    virtual std::unique_ptr<ControllerSettingsAccess> clone() const = 0;
    virtual bool edmxDhcpEnabled() const = 0;
    virtual void setEdmxDhcpEnabled(bool enabled) = 0;
    virtual uint32_t edmxIpAddress() const = 0;
    virtual void setEdmxIpAddress(uint32_t address) = 0;
    virtual uint32_t edmxSubnetMask() const = 0;
    virtual void setEdmxSubnetMask(uint32_t mask) = 0;
    virtual uint8_t artNetProtocolId() const = 0; // 0xFF when unset
    virtual void setArtNetProtocolId(uint8_t id) = 0;
};

using ControllerSettingsPtr = std::shared_ptr<ControllerSettingsAccess>;

// The settings file in the archive's text form, one object alone.
class ControllerSettingsFile {
public:
    virtual ~ControllerSettingsFile() = default;
    // The object in the file when it is controller settings; null for a missing or
    // unreadable file or an object of another class.
    virtual ControllerSettingsPtr load(const QString& path, int version) = 0;
    // Writes the object alone, replacing the file only when the write completed.
    virtual bool save(const QString& path, const ControllerSettingsAccess& settings, int version) = 0;
    virtual ControllerSettingsPtr createDefault() = 0;
};

class ControllerSettingsCache : public QObject {
    Q_OBJECT
public:
    static constexpr int ArchiveVersion = 280;
    static const char* fileName() { return "controller_settings"; }

    ControllerSettingsCache(std::shared_ptr<ControllerSettingsFile> file, const QString& documentsFolder,
                            QObject* parent = nullptr);
    ~ControllerSettingsCache() override;

    const ControllerSettingsAccess* controllerSettings() const { return m_held.get(); }
    ControllerSettingsPtr copy() const;
    bool store(const ControllerSettingsPtr& settings, int version);
    void storeAndNotify(const ControllerSettingsPtr& settings);
    QString path() const { return m_path; }

signals:
    void controllerSettingsChanged();

private:
    std::shared_ptr<ControllerSettingsFile> m_file;
    ControllerSettingsPtr m_held;
    QString m_path;
    bool m_createdNew = false;
};
