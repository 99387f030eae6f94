#pragma once

#include "api/models/workspace_models.h"

#include <QString>

#include <nlohmann/json.hpp>
#include <optional>

namespace tamvo {

struct NoteEditorBackend;

// A note edit that has not reached the backend yet: the fields to send and the note they were
// made on.
struct KeptNoteEdit {
    WorkspaceNote base;
    nlohmann::ordered_json fields;
};

// Note edits kept in the store of kept work until they are delivered, so that a quit or a crash
// while the backend cannot take them loses nothing: one item per note, for the account signed in on
// the desk. Main thread only.
class KeptNoteEdits {
public:
    // `origin` names the backend the note lives on.
    static void write(const QString& origin, const WorkspaceNote& base, const nlohmann::ordered_json& fields);
    static std::optional<KeptNoteEdit> read(const QString& origin, const QString& noteId);
    static void remove(const QString& origin, const QString& noteId);
    // Where an earlier version kept note edits, "$XDG_DATA_HOME/TamvoAssistant/kept-notes": taken
    // over into the store for the account signed in when they are first looked at.
    static QString folder();
    // Sends every edit kept for the signed-in account on `backend`'s backend, each through its
    // note's chain of saves (which merges it with a note changed meanwhile): the backend answers,
    // so edits kept from before a quit go without their note being opened.
    static void sendKept(const NoteEditorBackend& backend);
};

}  // namespace tamvo
