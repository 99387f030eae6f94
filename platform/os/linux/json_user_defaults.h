#pragma once

#include "os/user_defaults.h"

#include <map>
#include <memory>

namespace tamvo::os {

// User defaults kept in a JSON file that records each value's kind, rewritten atomically on
// every change (a write of the values already stored changes nothing and writes nothing, unless
// the last write failed). A file that cannot be read back is moved aside (logged), never overwritten.
class JsonUserDefaults final : public UserDefaults {
public:
    static inline const QString kUserDefaultsFile = QStringLiteral("user-defaults.json");
    static inline const QString kPreferencesFile = QStringLiteral("preferences.json");

    explicit JsonUserDefaults(QString filePath);

    // The native side's store, under StandardDirs::configDir().
    static std::unique_ptr<JsonUserDefaults> openUserDefaults();
    // The UI layer's preferences store, under StandardDirs::configDir().
    static std::unique_ptr<JsonUserDefaults> openPreferences();

    const QString& filePath() const { return _path; }

    std::optional<StoredValue> value(const QString& key) const override;
    bool set(const QString& key, StoredValue value) override;
    bool setValues(const std::map<QString, StoredValue>& values) override;
    bool remove(const QString& key) override;
    QStringList keys() const override;

private:
    void load();
    bool save() const;
    // Keeps a copy (or the file itself) under a new name next to it; returns the new name.
    QString setAside(bool move) const;

    // Whether the file holds what _values holds (as far as this store knows).
    bool writeIfChanged(bool changed);

    QString _path;
    std::map<QString, StoredValue> _values;
    bool _fileCurrent = true;
};

}  // namespace tamvo::os
