#pragma once

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <vector>

namespace panorel {

// A list of ids that listeners can follow (the public ids of the windows or of the dialogs).
class IdListNotifier : public QObject {
    Q_OBJECT
public:
    explicit IdListNotifier(QObject* parent = nullptr);
    const std::vector<int64_t>& value() const { return _value; }
    // Notifies only when the list differs from the current one.
    void setValue(std::vector<int64_t> value);

signals:
    void changed();

private:
    std::vector<int64_t> _value;
};

// One child dialog of a view: its id and whether it is modal.
struct DialogModalEntry {
    int64_t id = 0;
    bool isModal = false;
    bool operator==(const DialogModalEntry&) const = default;
};
using DialogModalEntries = std::vector<DialogModalEntry>;

// A view's list of child dialogs. The list is replaced, never changed in place, so every change
// notifies.
class DialogListNotifier : public QObject {
    Q_OBJECT
public:
    explicit DialogListNotifier(QObject* parent = nullptr);
    const DialogModalEntries& value() const { return _value; }
    void setValue(DialogModalEntries value);

signals:
    void changed();

private:
    DialogModalEntries _value;
};

// A list that is another list mapped through a function, recomputed on every change of the
// source. Disposing it (deleting it) stops the listening.
class MappedValueNotifier : public DialogListNotifier {
    Q_OBJECT
public:
    using Mapping = std::function<DialogModalEntries(const DialogModalEntries&)>;
    MappedValueNotifier(DialogListNotifier* source, Mapping mapping, QObject* parent = nullptr);
    DialogListNotifier* source() const { return _source; }

private:
    void _sync();

    QPointer<DialogListNotifier> _source;
    Mapping _mapping;
};

// What a secondary view may override of the shared look; nothing is overridden in this system,
// so the notifier only triggers a fresh application of the shared look.
struct ViewShellOverrides {
    bool operator==(const ViewShellOverrides&) const = default;
};

class ShellOverridesNotifier : public QObject {
    Q_OBJECT
public:
    explicit ShellOverridesNotifier(QObject* parent = nullptr);
    const ViewShellOverrides& value() const { return _value; }
    void setValue(ViewShellOverrides value);

signals:
    void changed();

private:
    ViewShellOverrides _value;
};

}  // namespace panorel
