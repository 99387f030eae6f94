#include "value_notifiers.h"

namespace panorel {

IdListNotifier::IdListNotifier(QObject* parent) : QObject(parent) {}

void IdListNotifier::setValue(std::vector<int64_t> value) {
    if (value == _value) return;
    _value = std::move(value);
    emit changed();
}

DialogListNotifier::DialogListNotifier(QObject* parent) : QObject(parent) {}

void DialogListNotifier::setValue(DialogModalEntries value) {
    _value = std::move(value);
    emit changed();
}

MappedValueNotifier::MappedValueNotifier(DialogListNotifier* source, Mapping mapping, QObject* parent)
    : DialogListNotifier(parent), _source(source), _mapping(std::move(mapping)) {
    if (_source) {
        DialogListNotifier::setValue(_mapping(_source->value()));
        connect(_source, &DialogListNotifier::changed, this, &MappedValueNotifier::_sync);
    }
}

void MappedValueNotifier::_sync() {
    if (_source) setValue(_mapping(_source->value()));
}

ShellOverridesNotifier::ShellOverridesNotifier(QObject* parent) : QObject(parent) {}

void ShellOverridesNotifier::setValue(ViewShellOverrides value) {
    _value = value;
    emit changed();
}

}  // namespace panorel
