#pragma once

#include "api/models/workspace_models.h"

#include <QString>

#include <nlohmann/json.hpp>
#include <optional>

namespace tamvo {

// A note edit that has not reached the backend yet: the fields to send and the note they were
// made on.
struct KeptNoteEdit {
    WorkspaceNote base;
    nlohmann::ordered_json fields;
};

// Note edits kept on disk until they are delivered, so that a quit or a crash while the backend
// cannot take them loses nothing: one private file per note, under the app's data folder.
class KeptNoteEdits {
public:
    // `origin` names the backend the note lives on.
    static void write(const QString& origin, const WorkspaceNote& base, const nlohmann::ordered_json& fields);
    static std::optional<KeptNoteEdit> read(const QString& origin, const QString& noteId);
    static void remove(const QString& origin, const QString& noteId);
    // The folder, "$XDG_DATA_HOME/TamvoAssistant/kept-notes".
    static QString folder();
};

}  // namespace tamvo
