#pragma once

#include "screens/settings/settings_kit.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QVBoxLayout;

namespace tamvo {

class DeskField;
class DictionaryState;
class SessionController;
class SettingsPaneBody;

// The "Dictionary" settings pane: one editor card that adds a term or edits the chosen one, and
// the list of the account's terms.
class DictionaryPage : public QWidget {
    Q_OBJECT
public:
    DictionaryPage(SessionController* session, SettingsStatusSetter status, QWidget* parent = nullptr);
    ~DictionaryPage() override;

    DictionaryState* state() const { return _state; }
    DeskField* termField() const { return _term; }
    DeskField* hintField() const { return _hint; }

private:
    void refresh();

    DictionaryState* _state;
    DeskField* _term;
    DeskField* _hint;
    QWidget* _editor;
    std::unique_ptr<SettingsPaneBody> _body;
    QVBoxLayout* _listColumn;
    QPointer<QWidget> _list;
};

}  // namespace tamvo
