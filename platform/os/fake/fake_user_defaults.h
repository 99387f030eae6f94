#pragma once

#include "os/user_defaults.h"

#include <map>

namespace tamvo::os {

// In-memory user defaults for tests; writes can be made to fail.
class FakeUserDefaults final : public UserDefaults {
public:
    std::optional<StoredValue> value(const QString& key) const override;
    bool set(const QString& key, StoredValue value) override;
    bool remove(const QString& key) override;
    QStringList keys() const override;

    // From now on, set() and remove() still change memory but report the write as failed.
    void setFailWrites(bool fail) { _failWrites = fail; }
    // Successful and failed writes alike.
    int writeCount() const { return _writes; }

private:
    std::map<QString, StoredValue> _values;
    bool _failWrites = false;
    int _writes = 0;
};

}  // namespace tamvo::os
